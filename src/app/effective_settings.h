#pragma once
// The settings in force once config.json and System.ini are read, as the people who install
// the agent need to see them: endpoints and paths, never a secret (tokens, chat ids and
// passwords show only whether they are set; URLs lose their user part and query).
#include <string>
#include <string_view>

#include "log/logger.h"

namespace orvik {

// Named values in a fixed order, for the start-up log, /status and the self-check.
LogFields EffectiveSettings();

// `url` without "user:password@" and without its query: either may carry a key.
std::string UrlWithoutSecrets(std::string_view url);

}  // namespace orvik
