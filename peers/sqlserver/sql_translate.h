#pragma once
// Translation of T-SQL queries and DML into SQLite SQL.
#include <sqlite3.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine.h"
#include "sql_catalog.h"
#include "sql_functions.h"
#include "sql_token.h"

namespace emu {

enum class StatementVerb { Select, Insert, Update, Delete };

// Types of result columns SQLite cannot trace to a table column, by output name; a name the
// select list repeats has one entry per column, in order (nothing where the type is unknown).
using ResultTypeHints = std::map<std::string, std::vector<std::optional<ColumnType>>, CaseInsensitiveLess>;

struct Translation {
  std::string sql;
  StatementVerb verb = StatementVerb::Select;
  std::string targetTable;  // of INSERT, UPDATE, DELETE
  ResultTypeHints hints;
};

// Output columns named like this are expressions without a name; clients see "".
inline constexpr std::string_view kUnnamedColumnPrefix = "__emu_expr_";

struct TranslationContext {
  Catalog& catalog;
  const std::string& databaseName;
  const std::vector<Param>& params;
};

// Translates the statement tokens [begin, end): SELECT, INSERT, UPDATE, DELETE.
std::optional<SqlError> TranslateStatement(const TranslationContext& context, const std::vector<Token>& tokens,
                                           size_t begin, size_t end, Translation& out);

// Translates an expression (IF conditions, column defaults).
std::optional<SqlError> TranslateExpression(const TranslationContext& context, const std::vector<Token>& tokens,
                                            size_t begin, size_t end, std::string& out);

// The type a CAST target or a column definition names, starting at tokens[at]; advances `at`.
std::optional<ColumnType> ParseTypeTokens(const std::vector<Token>& tokens, size_t& at, size_t end);

// "db.dbo.T": how error texts name a table.
std::string QualifiedTableName(const std::string& databaseName, const std::string& table);

}  // namespace emu
