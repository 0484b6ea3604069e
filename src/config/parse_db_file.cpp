#include "config/parse_db_file.h"

#include <charconv>

namespace orvik {
namespace {

constexpr int kDefaultPort = 1433;

std::string_view UpTo(std::string_view text, char stop) { return text.substr(0, text.find(stop)); }

constexpr int kHighestPort = 65535;

// A port that is not a plain decimal number, or no TCP port at all (negative, beyond 65535),
// gives 0.
int PortNumber(std::string_view text) {
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return port < 0 || port > kHighestPort ? 0 : port;
}

}  // namespace

Result<DbLocation> parseDbFile(std::string_view fileValue) {
  size_t firstColon = fileValue.find(':');
  std::string_view afterColon =
      firstColon == std::string_view::npos ? std::string_view() : fileValue.substr(firstColon + 1);
  std::string_view dbName = UpTo(afterColon, ':');
  if (dbName.empty()) return Fail("System.ini 中数据库位置无效: " + std::string(fileValue));

  // Only a backslash before the first ":" names an instance: one further on belongs to a
  // Windows path after the database name ("D:\KELVO\..."), and must not make that path the host.
  const std::string_view server = UpTo(fileValue, ':');
  size_t backslash = server.find('\\');
  std::string_view host = server.substr(0, backslash);
  std::string_view instance;
  if (backslash != std::string_view::npos) instance = UpTo(server.substr(backslash + 1), '\\');

  DbLocation location;
  location.DbName = std::string(dbName);
  location.Port = kDefaultPort;
  if (size_t comma = host.find(','); comma != std::string_view::npos) {
    location.Port = PortNumber(host.substr(comma + 1));
    host = host.substr(0, comma);
  }
  location.Server = std::string(host);
  if (!instance.empty()) location.Server += "\\" + std::string(instance);
  return location;
}

}  // namespace orvik
