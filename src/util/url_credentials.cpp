#include "util/url_credentials.h"

namespace orvik {

std::string UrlWithoutCredentials(std::string_view url) {
  const auto scheme = url.find("://");
  const auto hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  const auto hostEnd = url.find_first_of("/?#", hostStart);
  const auto at = url.substr(0, hostEnd).rfind('@');
  if (at == std::string_view::npos || at < hostStart) return std::string(url);
  return std::string(url.substr(0, hostStart)) + std::string(url.substr(at + 1));
}

}  // namespace orvik
