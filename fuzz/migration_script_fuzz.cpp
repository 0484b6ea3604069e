// A downloaded migration script file: sections, statements, separators and statement blocks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "migrate/migration_script.h"

using orvik::fuzz::Require;

namespace {

void CheckSection(const orvik::migration::ScriptSection& section) {
  for (const std::string& statement : section.statements) {
    // find_first_not_of gives npos for an empty statement too, so that is ruled out along with
    // blank lines.
    Require(statement.find_first_not_of(" \t\r\n") != std::string::npos, "no statement is blank");
    Require(statement.ends_with('\n'), "a statement is whole lines");
    // The first line has no line break before it, so the start is tested apart from the later
    // lines. Only two dashes plus a blank at the start of a line count; "select 1 -- x" passes.
    Require(!statement.starts_with("-- ") && statement.find("\n-- ") == std::string::npos,
            "comment and command lines never reach a statement");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto script = orvik::migration::ParseMigrationScript("1_fuzz.sql", text);
  if (!script) return 0;
  Require(script->id == "1_fuzz.sql", "the id is the file name");
  CheckSection(script->up);
  CheckSection(script->down);
  return 0;
}
