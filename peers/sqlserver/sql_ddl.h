#pragma once
// Schema statements: CREATE/ALTER/DROP TABLE, CREATE/DROP INDEX, TRUNCATE TABLE and the change
// tracking switches of ALTER DATABASE and ALTER TABLE.
#include <sqlite3.h>

#include <optional>
#include <vector>

#include "engine.h"
#include "sql_translate.h"

namespace emu {

bool IsSchemaStatement(const Token& first);

// Runs the statement inside the caller's transaction; the catalog must be invalidated after.
std::optional<SqlError> ExecuteSchemaStatement(sqlite3* db, const TranslationContext& context,
                                               const std::vector<Token>& tokens, size_t begin, size_t end);

// The statement's syntax alone, before the batch runs: nothing is read from or written to the
// database, and the tables it names need not exist yet.
std::optional<SqlError> CheckSchemaStatement(const TranslationContext& context, const std::vector<Token>& tokens,
                                             size_t begin, size_t end);

}  // namespace emu
