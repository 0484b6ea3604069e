/*
 * Judges the address by its text alone; no name is looked up. CheckServerAddress splits it into
 * host and port, picks the host test by the brackets, then tests the port. The first failed test
 * decides the error, which quotes the whole address.
 */
#include "rpc/server_address.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace orvik {

namespace {

bool IsHostName(std::string_view host) {
  return std::ranges::all_of(host, [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_'; });
}

bool IsIpv6Literal(std::string_view host) {
  return host.find(':') != std::string_view::npos &&
         std::ranges::all_of(host, [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
}

// The length limit comes before stoi: five digits reach at most 99999, which an int holds, so the
// conversion cannot throw.
bool IsPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  if (!std::ranges::all_of(port, [](unsigned char c) { return std::isdigit(c); })) return false;
  return std::stoi(std::string(port)) <= 65535;
}

}  // namespace

Result<void> CheckServerAddress(std::string_view address) {
  const std::string quoted = "address \"" + std::string(address) + "\": ";
  // The last colon separates the port: "[::1]:8080" gives "[::1]" and "8080", while "::1:8080"
  // leaves "::1", refused for its colons.
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return Fail(quoted + "missing port in address");
  std::string_view host = address.substr(0, colon);
  const std::string_view port = address.substr(colon + 1);

  bool hostOk = false;
  if (host.starts_with('[') && host.ends_with(']')) {
    hostOk = IsIpv6Literal(host.substr(1, host.size() - 2));
  } else if (host.find(':') != std::string_view::npos) {
    return Fail(quoted + "too many colons in address");
  } else {
    // all_of is true for an empty range, so ":8080" needs the explicit empty check.
    hostOk = !host.empty() && IsHostName(host);
  }
  if (!hostOk) return Fail(quoted + "invalid host");
  if (!IsPort(port)) return Fail(quoted + "invalid port");
  return {};
}

}  // namespace orvik
