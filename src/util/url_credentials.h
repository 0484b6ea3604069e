#pragma once
// URLs as the log, the pages and the error texts show them: a "user:password@" in a URL is a
// secret like any other.
#include <string>
#include <string_view>

namespace orvik {

// `url` without the user part of its authority ("https://u:p@host/x" gives "https://host/x").
std::string UrlWithoutCredentials(std::string_view url);

}  // namespace orvik
