#pragma once
// What the engine knows about tables beyond SQLite's own schema: object ids, constraint and
// index names, and the system views (sys.*, INFORMATION_SCHEMA.*, syscolumns, systypes).
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"

namespace emu {

enum class IndexKind { PrimaryKey, UniqueConstraint, UniqueIndex, Index };

struct IndexInfo {
  std::string name;
  IndexKind kind = IndexKind::Index;
  std::string sqliteName;
  std::vector<std::string> columns;
};

struct ColumnInfo {
  std::string name;
  ColumnType type;
  std::string declaration;  // as SQLite keeps it, e.g. "nvarchar(50)"
  std::string defaultName;        // the DEFAULT constraint, if any
  std::string defaultExpression;  // its expression, translated for SQLite
  bool identity = false;
  int64_t identitySeed = 1, identityIncrement = 1;
};

struct TableInfo {
  std::string name;  // as created
  int64_t objectId = 0;
  std::vector<ColumnInfo> columns;
  std::vector<IndexInfo> indexes;
  bool changeTracked = false;

  const ColumnInfo* Column(std::string_view name) const;
  const IndexInfo* PrimaryKey() const;
};

// Creates the internal tables and views on a fresh file (idempotent).
std::string CreateInternalSchema(sqlite3* db);

// #name tables belong to the session that made them: they live in a private in-memory database
// each session attaches under this name, with their own internal tables. ##name stays shared.
inline constexpr std::string_view kSessionSchema = "tempdb";
bool IsSessionTable(std::string_view name);
// Attaches the session's private database; its tables go with the connection.
std::string AttachSessionSchema(sqlite3* db);
// "tempdb." for a session table, "" otherwise: where the table and its internal rows live.
std::string SchemaPrefixOf(std::string_view tableName);

// "PK", "UQ", "UX" (unique index), "IX": the kind as the internal tables keep it.
std::string_view IndexKindCode(IndexKind kind);

// systypes.xtype of a type.
int SysTypeXtype(SqlType type);

// Internal names never shown to clients start with this.
inline constexpr std::string_view kInternalPrefix = "__emu_";

// The system view that stands for a T-SQL system object ("sys.tables", "syscolumns",
// "INFORMATION_SCHEMA.KEY_COLUMN_USAGE"), or nullopt. `schema` may be empty.
std::optional<std::string> SystemViewFor(std::string_view schema, std::string_view name);

// Per-session cache of table descriptions, read through the session's own connection so that
// an open transaction sees its own DDL.
class Catalog {
 public:
  explicit Catalog(sqlite3* db) : db_(db) {}
  const TableInfo* Find(std::string_view name);
  void Invalidate() { tables_.clear(); }
  int64_t AllocateObjectId();

 private:
  std::optional<TableInfo> Load(std::string_view name);
  sqlite3* db_;
  std::map<std::string, std::optional<TableInfo>> tables_;  // by upper-case name
};

}  // namespace emu
