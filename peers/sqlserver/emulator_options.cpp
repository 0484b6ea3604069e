/*
 * Reads the argument list as flag and value pairs, stopping at the first bad one with a message in
 * `error`, and returns the options only when both a port and a store file were given.
 */
#include "emulator_options.h"

#include <charconv>

namespace emu {

std::optional<EmulatorOptions> ParseEmulatorOptions(const std::vector<std::string>& args, std::string& error) {
  EmulatorOptions options;
  bool havePort = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (i + 1 >= args.size()) {
      error = "missing value after " + flag;
      return std::nullopt;
    }
    const std::string& value = args[++i];
    if (flag == "--port") {
      auto r = std::from_chars(value.data(), value.data() + value.size(), options.port);
      // The parse must end exactly at the end of the value: from "80x" from_chars reads 80 but
      // stops at the x, so it is refused.
      if (r.ec != std::errc() || r.ptr != value.data() + value.size() || options.port < 0 || options.port > 65535) {
        error = "bad port: " + value;
        return std::nullopt;
      }
      havePort = true;
    } else if (flag == "--db") {
      options.dbFile = value;
    } else if (flag == "--database") {
      options.database = value;
    } else if (flag == "--user") {
      options.user = value;
    } else if (flag == "--password") {
      options.password = value;
    } else if (flag == "--init") {
      options.initFile = value;
    } else if (flag == "--trace") {
      options.traceFile = value;
    } else {
      error = "unknown option " + flag;
      return std::nullopt;
    }
  }
  // A flag tracks the port because 0 is both the default and a valid choice.
  if (!havePort || options.dbFile.empty()) {
    error = "--port and --db are required";
    return std::nullopt;
  }
  return options;
}

}  // namespace emu
