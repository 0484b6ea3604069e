#pragma once
// GET /api/v1/shop-identity?tenantID=N: the identity of the shop that runs tenant N, from a
// JSON file {"<tenant id>": {"tenantCode":..,"shopID":..,"updateVer":..,"updateURL":..,
// "updateDate":..,"checkSum":..}, ...}. An unknown tenant answers code 1.
#include <filesystem>

#include "core/result.h"
#include "rest/rest_peer.h"

namespace orvik::rest {

inline constexpr const char* kShopIdentityPath = "/api/v1/shop-identity";

// Reads the file once; an unreadable file or one that is not a JSON object is an error.
Result<void> AddShopIdentity(RestPeer& peer, const std::filesystem::path& identityFile);

}  // namespace orvik::rest
