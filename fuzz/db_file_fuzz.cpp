// The File value of System.ini: host[,port][\instance]:database[:...].
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/parse_db_file.h"
#include "fuzz_check.h"

using orvik::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  orvik::Result<orvik::DbLocation> location = orvik::parseDbFile(value);

  const size_t firstColon = value.find(':');
  // A colon at the very end is fine here: substr at the text's length gives an empty view. For
  // "db1,1433:shop:x" this leaves "shop:x", and the next line cuts it to "shop".
  const std::string_view afterColon = firstColon == std::string_view::npos ? std::string_view() : value.substr(firstColon + 1);
  const std::string_view dbName = afterColon.substr(0, afterColon.find(':'));
  // The equality works both ways: "db1" and "db1::x" have no name after the first colon and must
  // fail, while ":shop", with an empty host, must still be accepted.
  Require(location.has_value() == !dbName.empty(), "a value names a database exactly when text follows the first colon");
  if (!location) return 0;

  Require(location->DbName == dbName, "the database is the second colon-separated piece");
  Require(location->Port >= 0, "a port is never negative");
  // The server starts with the host as written, up to the port's comma or the instance.
  const std::string_view host = std::string_view(location->Server).substr(0, location->Server.find('\\'));
  Require(value.starts_with(host), "the host is the start of the value");
  return 0;
}
