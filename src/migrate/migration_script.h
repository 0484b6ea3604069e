#pragma once
// One migration script: its id (the file name) and the statements of its up and down sections.
//
// Script format: a line "-- +migrate Up" or "-- +migrate Down" (optionally followed by
// "notransaction") opens a section; a statement ends at a line ending in ";" or at a line that
// is exactly the separator ("GO", not part of the statement); "-- +migrate StatementBegin" and
// "-- +migrate StatementEnd" enclose a statement with semicolons inside; other lines starting
// with "-- " are comments.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace orvik::migration {

struct ScriptSection {
  std::vector<std::string> statements;
  bool inTransaction = true;
};

struct MigrationScript {
  std::string id;
  ScriptSection up;
  ScriptSection down;
};

// The line that ends a statement on its own; process-wide, every run sets it to "GO".
void SetLineSeparator(std::string separator);
std::string LineSeparator();

// A script with neither marker, an unclosed StatementBegin or an unended last statement is an error.
Result<MigrationScript> ParseMigrationScript(std::string id, std::string_view text);

}  // namespace orvik::migration
