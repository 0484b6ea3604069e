// The reply of the shop-identity call: the REST envelope and the identity in its data.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/shop_identity.h"
#include "fuzz_check.h"

using orvik::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  orvik::Result<orvik::RestReply> reply = orvik::ParseRestReply(body);
  if (!reply) return 0;
  orvik::Result<orvik::ShopIdentity> identity = orvik::ShopIdentityOf(*reply, 7);
  if (!identity) return 0;
  Require(reply->Ok(), "only a reply with code 0 gives an identity");
  Require(!identity->ShopID.empty(), "an identity always names its shop");
  return 0;
}
