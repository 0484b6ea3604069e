/*
 * Turns the argument list into flag values in one left-to-right pass. Each option is split into a
 * name and an optional value, matched to a field of the result, and set directly or through
 * ParseBool. The first bad option ends the pass with an error, so the caller gets either finished
 * flags or a message.
 */
#include "app/command_line.h"

#include <string_view>

namespace orvik {

std::string UsageText(const std::string& program) {
  return "Usage of " + program + ":\n"
         "  -check\n"
         "    \tcheck the installation without starting: config.json, System.ini and the login, the database,\n"
         "    \tthe central server's TLS and greeting, the shop identity, the HTTP port; one line per check,\n"
         "    \texit status 0 when all pass, 1 otherwise\n"
         "  -debug\n    \tisDebug\n";
}

namespace {

// Accepts the spellings of a boolean flag value that users of the flag convention expect.
Result<bool> ParseBool(std::string_view name, std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" || text == "True") return true;
  if (text == "0" || text == "f" || text == "F" || text == "false" || text == "FALSE" || text == "False") return false;
  return Fail("invalid boolean value \"" + std::string(text) + "\" for -" + std::string(name) + ": parse error");
}

}  // namespace

Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine parsed;
  for (const std::string& arg : args) {
    // Options end at the first argument that is not one, or after a bare "--".
    if (arg == "--") break;
    // A lone "-" ends the options just as a plain word does; whatever follows is ignored without
    // an error.
    if (arg.size() < 2 || arg[0] != '-') break;
    std::string_view name(arg);
    name.remove_prefix(name.starts_with("--") ? 2 : 1);
    std::string_view value;
    bool hasValue = false;
    // Splits at the first '=', so "-debug=" carries an empty value, which ParseBool rejects, while
    // a bare "-debug" does not.
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    if (name == "h" || name == "help") return Fail("help requested");
    bool* flag = name == "debug" ? &parsed.debug : name == "check" ? &parsed.check : nullptr;
    if (flag == nullptr) return Fail("flag provided but not defined: -" + std::string(name));
    // A bare flag never takes the next argument: in "-debug false" the word "false" ends the
    // options and debug stays true.
    if (!hasValue) {
      *flag = true;
      continue;
    }
    auto given = ParseBool(name, value);
    if (!given) return std::unexpected(given.error());
    *flag = *given;
  }
  return parsed;
}

}  // namespace orvik
