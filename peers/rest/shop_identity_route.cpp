/*
 * Answers identity lookups from a JSON object read at start-up; later edits to the file have no
 * effect.
 */
#include "rest/shop_identity_route.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace orvik::rest {

Result<void> AddShopIdentity(RestPeer& peer, const std::filesystem::path& identityFile) {
  std::ifstream in(identityFile, std::ios::binary);
  if (!in) return Fail("cannot read " + identityFile.string());
  nlohmann::json identities = nlohmann::json::parse(in, nullptr, false);
  if (!identities.is_object()) return Fail(identityFile.string() + " is not a JSON object");

  // The handler owns a copy, since the local object is gone once this function returns.
  peer.Get(kShopIdentityPath, [identities](const httplib::Request& req, httplib::Response& res) {
    std::string tenant = req.get_param_value("tenantID");
    nlohmann::json reply;
    // Keys are strings, so the parameter is compared as text: "7" does not find "07".
    if (auto found = identities.find(tenant); found != identities.end()) {
      reply = {{"code", 0}, {"msg", "ok"}, {"data", *found}};
    } else {
      reply = {{"code", 1}, {"msg", "未找到租户" + tenant + "的店铺"}, {"data", nullptr}};
    }
    res.set_content(reply.dump(), "application/json");
  });
  return {};
}

}  // namespace orvik::rest
