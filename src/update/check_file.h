#pragma once
// The client package list of a tenant from the maker's REST service.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/result.h"
#include "store/client_app_version.h"

namespace orvik {

// GET "/api/v1/client-app-version?tenantcode=<tenantCode>" below the REST base (the loopback
// base when `debug`), with `token` as Authorization. The list, or why there is none.
Result<std::vector<ClientAppVersion>> CheckFile(bool debug, const std::string& tenantCode, const std::string& token);

// One entry per package kind: a longer list is no list the service means, and each entry may
// cost a download.
inline constexpr size_t kMaxPackageEntries = 1000;

// The entries of the reply's data (keys matched without regard to case; null is no entry), at
// most kMaxPackageEntries.
Result<std::vector<ClientAppVersion>> ParseClientAppVersions(const nlohmann::json& data);

}  // namespace orvik
