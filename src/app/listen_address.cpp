/*
 * Splits a "host:port" text at its last colon, so the colons in "[::1]:80" stay with the host, and
 * checks the port.
 */
#include "app/listen_address.h"

#include <fmt/format.h>

#include <charconv>

namespace orvik {

Result<ListenAddress> ParseListenAddress(std::string_view address) {
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return Fail(fmt::format("address {}: missing port in address", address));
  std::string_view host = address.substr(0, colon);
  const std::string_view portText = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  int port = -1;
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // The end check rejects trailing text such as "80x"; an empty port already fails in from_chars,
  // and 0 is accepted.
  if (ec != std::errc() || end != portText.data() + portText.size() || port < 0 || port > 65535) {
    return Fail(fmt::format("address {}: invalid port", address));
  }
  return ListenAddress{host.empty() ? "0.0.0.0" : std::string(host), port};
}

}  // namespace orvik
