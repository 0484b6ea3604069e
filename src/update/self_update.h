#pragma once
// The agent replacing its own executable with an offered version: from the shop identity at
// start-up, or from the "Orvik" entry of the client package list.
#include <string>
#include <vector>

#include "core/result.h"
#include "store/client_app_version.h"

namespace orvik {

inline constexpr const char* kAgentKind = "Orvik";

// The first "Orvik" entry whose version differs from the running one goes to UpdateSelf;
// true when the executable was replaced.
bool CheckUpdateSelf(const std::vector<ClientAppVersion>& offered);

// Applies the offer when its date (a date-time text, empty for none; taken as local time to
// the second) has passed and its version is set and differs from the running one.
bool UpdateSelf(const std::string& updateDate, const std::string& updateVer, const std::string& updateURL,
                const std::string& checkSum);

// Downloads the executable beside the running one, checks its SHA-256 against `checkSum` and
// puts it in place; the running executable stays on any failure.
Result<void> DoUpdate(const std::string& updateVer, const std::string& updateURL, const std::string& checkSum);

}  // namespace orvik
