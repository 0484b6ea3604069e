#pragma once
// The emulator's command line.
#include <optional>
#include <string>
#include <vector>

namespace emu {

struct EmulatorOptions {
  int port = 0;                        // 0: any free port
  std::string dbFile;
  std::string database;                // empty: accept whatever database the login names
  std::optional<std::string> user;     // none: accept any login
  std::string password;
  std::string initFile;                // T-SQL run once on a fresh database file
  std::string traceFile;
};

inline constexpr const char* kUsage =
    "usage: orvik-sqlserver-emu --port N --db FILE [--database NAME] [--user U --password P]\n"
    "                           [--init FILE.sql] [--trace FILE]\n";

// Nothing, with a message in `error`, when the command line is not valid.
std::optional<EmulatorOptions> ParseEmulatorOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace emu
