/*
 * Asks the REST service for the shop's identity and turns the reply into a ShopIdentity, in two
 * steps so that a reply can also be interpreted without a network call.
 */
#include "app/shop_identity.h"

#include <fmt/format.h>

#include "util/copy_data.h"

namespace orvik {

namespace {

// A missing key and a value that is not a string, such as a number, both give empty text.
std::string TextOf(const nlohmann::json& data, std::string_view key) {
  const nlohmann::json* value = FindKeyIgnoreCase(data, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

Result<ShopIdentity> GetShopIdentity(int64_t tenantID) {
  auto reply = RestGet(fmt::format("/api/v1/shop-identity?tenantID={}", tenantID));
  if (!reply) return std::unexpected(reply.error());
  return ShopIdentityOf(*reply, tenantID);
}

Result<ShopIdentity> ShopIdentityOf(const RestReply& reply, int64_t tenantID) {
  // The numeric code stands in when the service sent no message.
  if (!reply.Ok()) return Fail(reply.msg.empty() ? fmt::format("code {}", reply.code) : reply.msg);
  const nlohmann::json& data = reply.data;
  ShopIdentity identity{TextOf(data, "tenantCode"), TextOf(data, "shopID"),     TextOf(data, "updateVer"),
                        TextOf(data, "updateURL"),  TextOf(data, "updateDate"), TextOf(data, "checkSum")};
  // Without a shop id every upload would name no shop.
  if (identity.ShopID.empty()) return Fail("no shop identity for tenant " + std::to_string(tenantID));
  return identity;
}

}  // namespace orvik
