/*
 * Turns a failed SQLite call into the SqlError a SQL Server client expects, reading the names at
 * fault out of SQLite's message text. An error raised by the emulator's own SQL functions travels
 * inside that text and is unpacked first; lock codes come next, then known phrases one after
 * another, and whatever is left becomes error 40002. Duplicate keys take the longest path: the
 * message is parsed, matched against the catalog's indexes and completed with the column values
 * noted in the FunctionContext.
 */
#include "sql_error_map.h"

#include "sql_error.h"
#include "sql_token.h"
#include "sql_value.h"

namespace emu {

namespace {

// Empty both when the marker is missing and when nothing follows it, so callers test only for
// empty. The result points into `message`.
std::string_view After(std::string_view message, std::string_view marker) {
  size_t at = message.find(marker);
  return at == std::string_view::npos ? std::string_view() : message.substr(at + marker.size());
}

// "T.a, T.b" -> {"a", "b"}
std::vector<std::string> ConstraintColumns(std::string_view list, std::string& table) {
  std::vector<std::string> columns;
  while (!list.empty()) {
    size_t comma = list.find(", ");
    std::string_view item = list.substr(0, comma);
    size_t dot = item.find('.');
    if (dot != std::string_view::npos) {
      // Each qualified item overwrites `table`; a list without dots leaves it as the caller set
      // it.
      table = std::string(item.substr(0, dot));
      item = item.substr(dot + 1);
    }
    columns.emplace_back(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 2);
  }
  return columns;
}

// SQLite names the columns of a plain unique index ("T.a, T.b"), or the index itself when it
// is built on expressions ("index 'T$UQ_x'"), as unique constraints are here.
SqlError DuplicateKey(const std::string& message, Catalog& catalog, const FailedStatement& statement) {
  std::string_view failed = After(message, "UNIQUE constraint failed: ");
  std::string tableName, sqliteIndex;
  std::vector<std::string> columns;
  if (auto quoted = After(failed, "index '"); !quoted.empty()) {
    sqliteIndex = std::string(quoted.substr(0, quoted.find('\'')));
    // The table is the part of the index name before '$': "T$UQ_x" gives "T".
    tableName = sqliteIndex.substr(0, sqliteIndex.find('$'));
  } else {
    columns = ConstraintColumns(failed, tableName);
  }
  const TableInfo* table = catalog.Find(tableName);
  const IndexInfo* violated = nullptr;
  if (table) {
    for (const auto& index : table->indexes) {
      bool same = index.sqliteName == sqliteIndex;
      // Columns are compared by position, so an index on (a, b) does not match a message that
      // lists b, a.
      if (sqliteIndex.empty() && index.columns.size() == columns.size()) {
        same = true;
        for (size_t k = 0; k < columns.size(); ++k) same = same && EqualsIgnoreCase(index.columns[k], columns[k]);
      }
      if (same) violated = &index;
    }
  }
  // The expression form of the message names no columns, so they have to come from the catalog.
  if (violated) columns = violated->columns;
  std::string value;
  for (size_t k = 0; k < columns.size(); ++k) {
    if (k) value += ", ";
    if (!statement.functions) continue;
    // lastValues holds what emu_coerce and emu_identity last produced for each column. An INSERT
    // that gave a = 5 and never mentioned b shows "5, <NULL>".
    auto found = statement.functions->lastValues.find(columns[k]);
    if (found != statement.functions->lastValues.end()) value += ValueForMessage(found->second);
    else if (statement.translation && statement.translation->verb == StatementVerb::Insert) value += "<NULL>";
  }
  // `violated` is also null when the table is unknown, so `table` may be used freely below this
  // line.
  if (!violated) return errors::DuplicateIndexRow(tableName, sqliteIndex, value);
  if (violated->kind == IndexKind::UniqueIndex) return errors::DuplicateIndexRow(table->name, violated->name, value);
  return errors::DuplicateKey(violated->kind == IndexKind::PrimaryKey, violated->name, table->name, value);
}

}  // namespace

SqlError MapSqliteError(int code, const std::string& message, Catalog& catalog,
                        const FailedStatement& statement) {
  // This has to run first, since the text of a function's error could contain one of the phrases
  // tested below.
  if (auto error = DecodeFunctionError(message)) return *error;
  // Extended result codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT, 517,
  // becomes 5, SQLITE_BUSY.
  int primary = code & 0xFF;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    return errors::Deadlock(statement.functions ? statement.functions->processId : 52);
  if (message.find("UNIQUE constraint failed: ") != std::string::npos) return DuplicateKey(message, catalog, statement);
  if (auto rest = After(message, "NOT NULL constraint failed: "); !rest.empty()) {
    std::string table;
    auto columns = ConstraintColumns(rest, table);
    std::string verb = statement.translation && statement.translation->verb == StatementVerb::Update ? "UPDATE" : "INSERT";
    std::string database = statement.databaseName ? *statement.databaseName : "";
    return errors::NullNotAllowed(columns.empty() ? "" : columns[0], QualifiedTableName(database, table), verb);
  }
  if (auto rest = After(message, "no such column: "); !rest.empty()) {
    // A dot means the column was written with a qualifier: "t.x" gives 4104, plain "x" gives 207.
    if (rest.find('.') != std::string_view::npos) return errors::UnboundIdentifier(rest);
    return errors::InvalidColumnName(rest);
  }
  if (auto rest = After(message, "no such table: "); !rest.empty()) {
    // "main" is SQLite's schema name, not one from SQL Server, so "main.T" is reported as "T".
    if (rest.rfind("main.", 0) == 0) rest.remove_prefix(5);
    return errors::InvalidObjectName(rest);
  }
  if (auto rest = After(message, "ambiguous column name: "); !rest.empty()) return errors::AmbiguousColumn(rest);
  if (auto rest = After(message, "near \""); !rest.empty()) {
    size_t quote = rest.find('"');
    return errors::IncorrectSyntax(rest.substr(0, quote));
  }
  if (message.find("incomplete input") != std::string::npos) return errors::IncorrectSyntaxAtEnd();
  if (message.find("integer overflow") != std::string::npos) return errors::ArithmeticOverflow("bigint");
  if (message.find("misuse of aggregate") != std::string::npos || message.find("aggregate functions are not allowed") != std::string::npos)
    return MakeError(147, 15, 1,
                     "An aggregate may not appear in the WHERE clause unless it is in a subquery contained in a "
                     "HAVING clause or a select list, and the column being aggregated is an outer reference.");
  if (message.find("wrong number of arguments") != std::string::npos)
    return MakeError(174, 15, 1, "The function requires a different number of arguments. (" + message + ")");
  return MakeError(40002, 16, 1, "The emulator could not run the statement: " + message);
}

}  // namespace emu
