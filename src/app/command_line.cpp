#include "app/command_line.h"

#include <string_view>

namespace orvik {

std::string UsageText(const std::string& program) {
  return "Usage of " + program + ":\n  -debug\n    \tisDebug\n";
}

namespace {

// Accepts the spellings of a boolean flag value that users of the flag convention expect.
Result<bool> ParseBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" || text == "True") return true;
  if (text == "0" || text == "f" || text == "F" || text == "false" || text == "FALSE" || text == "False") return false;
  return Fail("invalid boolean value \"" + std::string(text) + "\" for -debug: parse error");
}

}  // namespace

Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine parsed;
  for (const std::string& arg : args) {
    // Options end at the first argument that is not one, or after a bare "--".
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') break;
    std::string_view name(arg);
    name.remove_prefix(name.starts_with("--") ? 2 : 1);
    std::string_view value;
    bool hasValue = false;
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    if (name == "h" || name == "help") return Fail("help requested");
    if (name != "debug") return Fail("flag provided but not defined: -" + std::string(name));
    if (!hasValue) {
      parsed.debug = true;
      continue;
    }
    auto flag = ParseBool(value);
    if (!flag) return std::unexpected(flag.error());
    parsed.debug = *flag;
  }
  return parsed;
}

}  // namespace orvik
