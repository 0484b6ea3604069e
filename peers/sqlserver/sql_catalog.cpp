/*
 * Keeps the facts about tables that SQLite does not hold in SQL Server's terms, such as object
 * ids, index kinds, named defaults and identity columns, in __emu_ tables beside the user's own.
 * Views over them give the shapes of sys and INFORMATION_SCHEMA, and SystemViewFor maps a queried
 * name to its view. Catalog reads the same tables into cached TableInfo objects. Session tables
 * have a second set of these tables in an attached in-memory schema, chosen through
 * SchemaPrefixOf. CreateInternalSchema must have run on the store, and AttachSessionSchema on the
 * connection, before the catalogue looks up tables in either place.
 */
#include "sql_catalog.h"

#include <array>

#include "sql_sqlite.h"
#include "sql_token.h"
#include "sql_type.h"

namespace emu {

namespace {

// Engine::Open runs this script every time, so each statement must do no harm on a store that
// already has it. IF NOT EXISTS also means that an edited table or view does not reach existing
// stores. The state table has the one row with id 1: the object id counter, change tracking off at
// version 0, two days of retention, automatic cleanup on, init script not yet run. Several views
// call emu_type_info or emu_db_name, so a connection that reads them needs those functions
// registered. Column ids are cid + 1 because SQLite counts columns from 0.
constexpr std::string_view kInternalSchema = R"SQL(
CREATE TABLE IF NOT EXISTS __emu_state (
  id INT PRIMARY KEY, next_object_id BIGINT NOT NULL, ct_enabled BIT NOT NULL, ct_version BIGINT NOT NULL,
  ct_retention_days INT NOT NULL, ct_auto_cleanup BIT NOT NULL, init_done BIT NOT NULL);
INSERT OR IGNORE INTO __emu_state VALUES (1, 245575913, 0, 0, 2, 1, 0);
CREATE TABLE IF NOT EXISTS __emu_objects (
  object_id INT PRIMARY KEY, name NVARCHAR(128) NOT NULL COLLATE NOCASE, type CHAR(2) NOT NULL,
  parent_object_id INT NOT NULL, create_date DATETIME NOT NULL);
CREATE TABLE IF NOT EXISTS __emu_indexes (
  table_id INT NOT NULL, name NVARCHAR(128) NOT NULL COLLATE NOCASE, index_id INT NOT NULL, kind CHAR(2) NOT NULL,
  sqlite_name TEXT NOT NULL, PRIMARY KEY (table_id, name));
CREATE TABLE IF NOT EXISTS __emu_index_columns (
  table_id INT NOT NULL, index_name NVARCHAR(128) NOT NULL COLLATE NOCASE, ordinal INT NOT NULL,
  column_name NVARCHAR(128) NOT NULL COLLATE NOCASE, PRIMARY KEY (table_id, index_name, ordinal));
CREATE TABLE IF NOT EXISTS __emu_defaults (
  table_id INT NOT NULL, column_name NVARCHAR(128) NOT NULL COLLATE NOCASE, name NVARCHAR(128) NOT NULL COLLATE NOCASE,
  object_id INT NOT NULL, definition NVARCHAR(4000) NOT NULL, expression TEXT NOT NULL,
  PRIMARY KEY (table_id, column_name));
CREATE TABLE IF NOT EXISTS __emu_identity (
  table_id INT PRIMARY KEY, column_name NVARCHAR(128) NOT NULL COLLATE NOCASE, seed BIGINT NOT NULL,
  increment BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS __emu_ct_tables (
  object_id INT PRIMARY KEY, is_track_columns_updated_on BIT NOT NULL, min_valid_version BIGINT NOT NULL,
  begin_version BIGINT NOT NULL, cleanup_version BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS __emu_systypes (
  name NVARCHAR(128) NOT NULL, xtype TINYINT NOT NULL, status TINYINT NOT NULL, xusertype SMALLINT NOT NULL,
  length SMALLINT NOT NULL, xprec TINYINT NOT NULL, xscale TINYINT NOT NULL);
CREATE VIEW IF NOT EXISTS __emu_v_sys_tables AS
  SELECT name, object_id, NULL AS principal_id, 1 AS schema_id, 0 AS parent_object_id, 'U ' AS type,
         'USER_TABLE' AS type_desc, create_date, create_date AS modify_date
  FROM __emu_objects WHERE type = 'U';
CREATE VIEW IF NOT EXISTS __emu_v_sys_objects AS
  SELECT name, object_id, NULL AS principal_id, 1 AS schema_id, parent_object_id, type,
         CASE type WHEN 'U' THEN 'USER_TABLE' WHEN 'PK' THEN 'PRIMARY_KEY_CONSTRAINT'
                   WHEN 'D' THEN 'DEFAULT_CONSTRAINT' ELSE 'UNIQUE_CONSTRAINT' END AS type_desc, create_date, create_date AS modify_date
  FROM __emu_objects;
CREATE VIEW IF NOT EXISTS __emu_v_sysobjects AS
  SELECT name, object_id AS id, type AS xtype, 1 AS uid, parent_object_id AS parent_obj, type, create_date AS crdate
  FROM __emu_objects;
CREATE VIEW IF NOT EXISTS __emu_v_sys_columns AS
  SELECT o.object_id AS object_id, p.name AS name, p.cid + 1 AS column_id,
         emu_type_info(p.type, 'xtype') AS system_type_id, emu_type_info(p.type, 'xtype') AS user_type_id,
         emu_type_info(p.type, 'length') AS max_length, emu_type_info(p.type, 'precision') AS precision,
         emu_type_info(p.type, 'scale') AS scale, 1 - p."notnull" AS is_nullable,
         EXISTS (SELECT 1 FROM __emu_identity i WHERE i.table_id = o.object_id AND i.column_name = p.name)
           AS is_identity
  FROM __emu_objects o, pragma_table_info(o.name) p WHERE o.type = 'U';
CREATE VIEW IF NOT EXISTS __emu_v_syscolumns AS
  SELECT o.object_id AS id, p.name AS name, p.cid + 1 AS colid, emu_type_info(p.type, 'xtype') AS xtype,
         emu_type_info(p.type, 'xtype') AS xusertype, emu_type_info(p.type, 'length') AS length,
         emu_type_info(p.type, 'precision') AS prec, emu_type_info(p.type, 'scale') AS scale,
         1 - p."notnull" AS isnullable, p.cid + 1 AS colorder
  FROM __emu_objects o, pragma_table_info(o.name) p WHERE o.type = 'U';
CREATE VIEW IF NOT EXISTS __emu_v_sys_indexes AS
  SELECT table_id AS object_id, name, index_id, CASE WHEN kind = 'PK' THEN 1 ELSE 2 END AS type,
         CASE WHEN kind = 'PK' THEN 'CLUSTERED' ELSE 'NONCLUSTERED' END AS type_desc,
         kind IN ('PK', 'UQ', 'UX') AS is_unique, kind = 'PK' AS is_primary_key, kind = 'UQ' AS is_unique_constraint
  FROM __emu_indexes;
CREATE VIEW IF NOT EXISTS __emu_v_sys_change_tracking_tables AS
  SELECT object_id, is_track_columns_updated_on, min_valid_version, begin_version, cleanup_version
  FROM __emu_ct_tables;
CREATE VIEW IF NOT EXISTS __emu_v_sys_change_tracking_databases AS
  SELECT 5 AS database_id, ct_auto_cleanup AS is_auto_cleanup_on, ct_retention_days AS retention_period,
         3 AS retention_period_units, 'DAYS' AS retention_period_units_desc
  FROM __emu_state WHERE ct_enabled = 1;
CREATE VIEW IF NOT EXISTS __emu_v_sys_databases AS
  SELECT emu_db_name() AS name, 5 AS database_id, 150 AS compatibility_level
  UNION ALL SELECT 'master', 1, 150 UNION ALL SELECT 'tempdb', 2, 150;
CREATE VIEW IF NOT EXISTS __emu_v_is_tables AS
  SELECT emu_db_name() AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, name AS TABLE_NAME, 'BASE TABLE' AS TABLE_TYPE
  FROM __emu_objects WHERE type = 'U';
CREATE VIEW IF NOT EXISTS __emu_v_is_columns AS
  SELECT emu_db_name() AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, o.name AS TABLE_NAME, p.name AS COLUMN_NAME,
         p.cid + 1 AS ORDINAL_POSITION,
         (SELECT definition FROM __emu_defaults d WHERE d.table_id = o.object_id AND d.column_name = p.name)
           AS COLUMN_DEFAULT,
         CASE WHEN p."notnull" THEN 'NO' ELSE 'YES' END AS IS_NULLABLE, emu_type_info(p.type, 'name') AS DATA_TYPE,
         emu_type_info(p.type, 'chars') AS CHARACTER_MAXIMUM_LENGTH,
         emu_type_info(p.type, 'numeric_precision') AS NUMERIC_PRECISION,
         emu_type_info(p.type, 'numeric_scale') AS NUMERIC_SCALE
  FROM __emu_objects o, pragma_table_info(o.name) p WHERE o.type = 'U';
CREATE VIEW IF NOT EXISTS __emu_v_is_key_column_usage AS
  SELECT emu_db_name() AS CONSTRAINT_CATALOG, 'dbo' AS CONSTRAINT_SCHEMA, i.name AS CONSTRAINT_NAME,
         emu_db_name() AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, t.name AS TABLE_NAME, c.column_name AS COLUMN_NAME,
         c.ordinal AS ORDINAL_POSITION
  FROM __emu_indexes i JOIN __emu_index_columns c ON c.table_id = i.table_id AND c.index_name = i.name
       JOIN __emu_objects t ON t.object_id = i.table_id
  WHERE i.kind IN ('PK', 'UQ');
CREATE VIEW IF NOT EXISTS __emu_v_is_table_constraints AS
  SELECT emu_db_name() AS CONSTRAINT_CATALOG, 'dbo' AS CONSTRAINT_SCHEMA, i.name AS CONSTRAINT_NAME,
         emu_db_name() AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, t.name AS TABLE_NAME,
         CASE WHEN i.kind = 'PK' THEN 'PRIMARY KEY' ELSE 'UNIQUE' END AS CONSTRAINT_TYPE
  FROM __emu_indexes i JOIN __emu_objects t ON t.object_id = i.table_id
  WHERE i.kind IN ('PK', 'UQ');
)SQL";

// The internal tables a session's own tables need (no change tracking for them).
constexpr std::string_view kSessionInternalSchema = R"SQL(
CREATE TABLE tempdb.__emu_objects (
  object_id INT PRIMARY KEY, name NVARCHAR(128) NOT NULL COLLATE NOCASE, type CHAR(2) NOT NULL,
  parent_object_id INT NOT NULL, create_date DATETIME NOT NULL);
CREATE TABLE tempdb.__emu_indexes (
  table_id INT NOT NULL, name NVARCHAR(128) NOT NULL COLLATE NOCASE, index_id INT NOT NULL, kind CHAR(2) NOT NULL,
  sqlite_name TEXT NOT NULL, PRIMARY KEY (table_id, name));
CREATE TABLE tempdb.__emu_index_columns (
  table_id INT NOT NULL, index_name NVARCHAR(128) NOT NULL COLLATE NOCASE, ordinal INT NOT NULL,
  column_name NVARCHAR(128) NOT NULL COLLATE NOCASE, PRIMARY KEY (table_id, index_name, ordinal));
CREATE TABLE tempdb.__emu_defaults (
  table_id INT NOT NULL, column_name NVARCHAR(128) NOT NULL COLLATE NOCASE, name NVARCHAR(128) NOT NULL COLLATE NOCASE,
  object_id INT NOT NULL, definition NVARCHAR(4000) NOT NULL, expression TEXT NOT NULL,
  PRIMARY KEY (table_id, column_name));
CREATE TABLE tempdb.__emu_identity (
  table_id INT PRIMARY KEY, column_name NVARCHAR(128) NOT NULL COLLATE NOCASE, seed BIGINT NOT NULL,
  increment BIGINT NOT NULL);
)SQL";

struct SystemView {
  std::string_view schema;  // "" = no schema needed
  std::string_view name;
  std::string_view view;
};

// Two views serve two names each: sys.objects and sys.all_objects, sys.types and sys.systypes. The
// views' columns must therefore suit both.
constexpr std::array<SystemView, 16> kSystemViews{{
    {"sys", "tables", "__emu_v_sys_tables"},
    {"sys", "objects", "__emu_v_sys_objects"},
    {"sys", "all_objects", "__emu_v_sys_objects"},
    {"sys", "columns", "__emu_v_sys_columns"},
    {"sys", "indexes", "__emu_v_sys_indexes"},
    {"sys", "change_tracking_tables", "__emu_v_sys_change_tracking_tables"},
    {"sys", "change_tracking_databases", "__emu_v_sys_change_tracking_databases"},
    {"sys", "databases", "__emu_v_sys_databases"},
    {"sys", "syscolumns", "__emu_v_syscolumns"},
    {"sys", "systypes", "__emu_systypes"},
    {"sys", "sysobjects", "__emu_v_sysobjects"},
    {"INFORMATION_SCHEMA", "TABLES", "__emu_v_is_tables"},
    {"INFORMATION_SCHEMA", "COLUMNS", "__emu_v_is_columns"},
    {"INFORMATION_SCHEMA", "KEY_COLUMN_USAGE", "__emu_v_is_key_column_usage"},
    {"INFORMATION_SCHEMA", "TABLE_CONSTRAINTS", "__emu_v_is_table_constraints"},
    {"sys", "types", "__emu_systypes"},
}};

// The numbers that CreateInternalSchema copies into __emu_systypes. `length` is in bytes, and
// `xtype` fills both the xtype and the xusertype column.
struct SysType {
  SqlType type;
  int xtype;
  int length;
  int precision;
  int scale;
};

// Each of the 27 SqlType values has one row. A new type needs a row here and a larger array size;
// without the row SysTypeXtype returns 0 for it. A size larger than the list would add zeroed
// rows, which CreateInternalSchema would write out as further types. Stores whose type table is
// already filled do not pick up changes made here.
constexpr std::array<SysType, 27> kSysTypes{{
    {SqlType::Image, 34, 16, 0, 0},        {SqlType::Text, 35, 16, 0, 0},
    {SqlType::UniqueIdentifier, 36, 16, 0, 0}, {SqlType::Date, 40, 3, 10, 0},
    {SqlType::Time, 41, 5, 16, 7},         {SqlType::DateTime2, 42, 8, 27, 7},
    {SqlType::DateTimeOffset, 43, 10, 34, 7}, {SqlType::TinyInt, 48, 1, 3, 0},
    {SqlType::SmallInt, 52, 2, 5, 0},      {SqlType::Int, 56, 4, 10, 0},
    {SqlType::SmallDateTime, 58, 4, 16, 0}, {SqlType::Real, 59, 4, 24, 0},
    {SqlType::Money, 60, 8, 19, 4},        {SqlType::DateTime, 61, 8, 23, 3},
    {SqlType::Float, 62, 8, 53, 0},        {SqlType::NText, 99, 16, 0, 0},
    {SqlType::Bit, 104, 1, 1, 0},          {SqlType::Decimal, 106, 17, 38, 38},
    {SqlType::Numeric, 108, 17, 38, 38},   {SqlType::SmallMoney, 122, 4, 10, 4},
    {SqlType::BigInt, 127, 8, 19, 0},      {SqlType::VarBinary, 165, 8000, 0, 0},
    {SqlType::VarChar, 167, 8000, 0, 0},   {SqlType::Binary, 173, 8000, 0, 0},
    {SqlType::Char, 175, 8000, 0, 0},      {SqlType::NVarChar, 231, 8000, 0, 0},
    {SqlType::NChar, 239, 8000, 0, 0},
}};

// The inverse of IndexKindCode, for codes read from the store. An unknown code is taken as a
// plain, non-unique index.
IndexKind KindFromCode(std::string_view code) {
  if (code == "PK") return IndexKind::PrimaryKey;
  if (code == "UQ") return IndexKind::UniqueConstraint;
  if (code == "UX") return IndexKind::UniqueIndex;
  return IndexKind::Index;
}

}  // namespace

// These codes are stored in __emu_indexes and compared as text in the views, where 'PK', 'UQ' and
// 'UX' decide is_unique. Changing one means changing KindFromCode and the view texts too, and
// existing stores would still hold the old code.
std::string_view IndexKindCode(IndexKind kind) {
  switch (kind) {
    case IndexKind::PrimaryKey: return "PK";
    case IndexKind::UniqueConstraint: return "UQ";
    case IndexKind::UniqueIndex: return "UX";
    default: return "IX";
  }
}

int SysTypeXtype(SqlType type) {
  for (const auto& entry : kSysTypes)
    if (entry.type == type) return entry.xtype;
  return 0;
}

// Returns an empty string on success, otherwise SQLite's message. It can be called again on a
// store that is already set up.
std::string CreateInternalSchema(sqlite3* db) {
  std::string error = SqliteExec(db, kInternalSchema);
  if (!error.empty()) return error;
  SqliteStatement count(db, "SELECT count(*) FROM __emu_systypes");
  // __emu_systypes has no key that would reject duplicates, so the row count decides: without this
  // test each opening of the store would add all the types again.
  if (count.Step() == SQLITE_ROW && count.Int(0) > 0) return {};
  // The literal 0 is the status column, so parameter 3 is xusertype rather than status. For
  // SqlType::Int the values after the name are 56, 0, 56, 4, 10, 0.
  SqliteStatement insert(db, "INSERT INTO __emu_systypes VALUES (?, ?, 0, ?, ?, ?, ?)");
  for (const auto& entry : kSysTypes) {
    insert.Bind(1, TypeName(entry.type)).Bind(2, int64_t{entry.xtype}).Bind(3, int64_t{entry.xtype});
    insert.Bind(4, int64_t{entry.length}).Bind(5, int64_t{entry.precision}).Bind(6, int64_t{entry.scale});
    if (insert.Step() != SQLITE_DONE) return sqlite3_errmsg(db);
    // SQLite wants a stepped statement reset before values are bound to it again.
    insert.Reset();
  }
  // sysname: nvarchar(128) under its own user type id.
  return SqliteExec(db, "INSERT INTO __emu_systypes VALUES ('sysname', 231, 0, 256, 256, 0, 0)");
}

// "#t" is a session table; "##t", the form of a global temporary table, is not, and neither is "#"
// alone. The size test comes first so that name[1] exists.
bool IsSessionTable(std::string_view name) { return name.size() > 1 && name[0] == '#' && name[1] != '#'; }

// A ':memory:' database belongs to the one connection that attached it and disappears with it, so
// this runs once for each connection; a second call on the same one fails because the schema name
// is taken. The script spells out "tempdb.", so kSessionSchema has to be that same name.
std::string AttachSessionSchema(sqlite3* db) {
  std::string error = SqliteExec(db, "ATTACH DATABASE ':memory:' AS " + std::string(kSessionSchema));
  return error.empty() ? SqliteExec(db, kSessionInternalSchema) : error;
}

// The result includes the dot, so it can be put straight before a table name. For other tables it
// is empty, and the bare name finds the store's own table, since SQLite searches main before
// attached databases.
std::string SchemaPrefixOf(std::string_view tableName) {
  return IsSessionTable(tableName) ? std::string(kSessionSchema) + "." : std::string();
}

// Returns nothing when the name is not a system view, which leaves it to be treated as some other
// table.
std::optional<std::string> SystemViewFor(std::string_view schema, std::string_view name) {
  for (const auto& entry : kSystemViews) {
    if (!EqualsIgnoreCase(entry.name, name)) continue;
    // Only the three old names work without a schema or under dbo: "sysobjects" and
    // "dbo.sysobjects" resolve, while a bare "tables" does not and so cannot hide a user table of
    // that name.
    bool sysAlias = entry.schema == "sys" && (schema.empty() || EqualsIgnoreCase(schema, "dbo")) &&
                    (EqualsIgnoreCase(name, "syscolumns") || EqualsIgnoreCase(name, "systypes") ||
                     EqualsIgnoreCase(name, "sysobjects"));
    // A mismatch of schema must not end the search, because "tables" and "columns" occur under
    // both sys and INFORMATION_SCHEMA: for INFORMATION_SCHEMA.TABLES the sys entry is passed over
    // first.
    if (EqualsIgnoreCase(entry.schema, schema) || sysAlias) return std::string(entry.view);
  }
  return std::nullopt;
}

// Names compare without regard to case. The pointer leads into `columns`, so it is valid only
// while that vector is unchanged; null means there is no such column.
const ColumnInfo* TableInfo::Column(std::string_view columnName) const {
  for (const auto& column : columns)
    if (EqualsIgnoreCase(column.name, columnName)) return &column;
  return nullptr;
}

// Null for a table without a primary key, so callers must test the result.
const IndexInfo* TableInfo::PrimaryKey() const {
  for (const auto& index : indexes)
    if (index.kind == IndexKind::PrimaryKey) return &index;
  return nullptr;
}

// Loads a table on first use and answers from tables_ afterwards, under the upper-case name, so
// "Orders" and "ORDERS" share an entry. A miss is cached as well: a table created after a failed
// lookup stays unknown until its entry is removed, and a changed table likewise shows its old
// form. The returned pointer leads into the cache entry and lasts no longer than that.
const TableInfo* Catalog::Find(std::string_view name) {
  std::string key = ToUpper(name);
  auto it = tables_.find(key);
  if (it == tables_.end()) it = tables_.emplace(key, Load(name)).first;
  return it->second ? &*it->second : nullptr;
}

// Builds the whole description from several queries that all use the object id found first.
// Columns must be loaded before defaults and identity, which are attached to them by name.
std::optional<TableInfo> Catalog::Load(std::string_view name) {
  const std::string schema = SchemaPrefixOf(name);
  // The schema is joined into the text because SQL cannot bind identifiers; the table name is
  // bound as a value. The name column is NOCASE, so any spelling matches, and table.name then
  // takes the stored one.
  SqliteStatement object(db_, "SELECT object_id, name FROM " + schema + "__emu_objects WHERE type = 'U' AND name = ?");
  object.Bind(1, name);
  if (object.Step() != SQLITE_ROW) return std::nullopt;
  TableInfo table;
  table.objectId = object.Int(0);
  table.name = object.Text(1);
  SqliteStatement columns(db_, "SELECT name, type, \"notnull\" FROM pragma_table_info(?, ?)");
  // Naming the schema makes the columns come from the same database as the object row.
  columns.Bind(1, table.name).Bind(2, schema.empty() ? std::string("main") : std::string(kSessionSchema));
  while (columns.Step() == SQLITE_ROW) {
    ColumnInfo column;
    column.name = columns.Text(0);
    column.declaration = columns.Text(1);
    // A declaration that cannot be parsed falls back to the default ColumnType, an NVarChar, so
    // the column is still listed. Nullability is set afterwards from the NOT NULL flag, since it
    // is not part of the type text.
    column.type = ParseDeclaredType(column.declaration).value_or(ColumnType{});
    column.type.nullable = columns.Int(2) == 0;
    table.columns.push_back(std::move(column));
  }
  SqliteStatement indexes(db_, "SELECT name, kind, sqlite_name FROM " + schema + "__emu_indexes WHERE table_id = ? ORDER BY index_id");
  indexes.Bind(1, table.objectId);
  // Prepared once and run again for each index, which is why the loop resets it after reading the
  // columns. The order by ordinal keeps them in key order.
  SqliteStatement indexColumns(
      db_, "SELECT column_name FROM " + schema + "__emu_index_columns WHERE table_id = ? AND index_name = ? ORDER BY ordinal");
  while (indexes.Step() == SQLITE_ROW) {
    IndexInfo index;
    index.name = indexes.Text(0);
    index.kind = KindFromCode(indexes.Text(1));
    index.sqliteName = indexes.Text(2);
    indexColumns.Bind(1, table.objectId).Bind(2, index.name);
    while (indexColumns.Step() == SQLITE_ROW) index.columns.push_back(indexColumns.Text(0));
    indexColumns.Reset();
    table.indexes.push_back(std::move(index));
  }
  SqliteStatement defaults(db_, "SELECT column_name, name, expression FROM " + schema + "__emu_defaults WHERE table_id = ?");
  defaults.Bind(1, table.objectId);
  while (defaults.Step() == SQLITE_ROW) {
    for (auto& column : table.columns) {
      if (!EqualsIgnoreCase(column.name, defaults.Text(0))) continue;
      column.defaultName = defaults.Text(1);
      // This is the `expression` column; the `definition` column beside it is what
      // INFORMATION_SCHEMA.COLUMNS shows as COLUMN_DEFAULT.
      column.defaultExpression = defaults.Text(2);
    }
  }
  SqliteStatement identity(db_, "SELECT column_name, seed, increment FROM " + schema + "__emu_identity WHERE table_id = ?");
  identity.Bind(1, table.objectId);
  // One row is enough: table_id is the primary key of __emu_identity, so a table has at most one
  // identity column.
  if (identity.Step() == SQLITE_ROW) {
    for (auto& column : table.columns) {
      if (!EqualsIgnoreCase(column.name, identity.Text(0))) continue;
      column.identity = true;
      column.identitySeed = identity.Int(1);
      column.identityIncrement = identity.Int(2);
    }
  }
  // The session schema has no __emu_ct_tables, so session tables skip this query and keep the
  // default of changeTracked.
  if (schema.empty()) {
    SqliteStatement tracked(db_, "SELECT 1 FROM __emu_ct_tables WHERE object_id = ?");
    tracked.Bind(1, table.objectId);
    table.changeTracked = tracked.Step() == SQLITE_ROW;
  }
  return table;
}

// Adding and reading happen in one UPDATE, so two connections cannot receive the same counter
// value. On a new store the first call gives 245575913 + 16000057 = 261575970, and the id
// 261575971.
int64_t Catalog::AllocateObjectId() {
  SqliteStatement next(db_, "UPDATE __emu_state SET next_object_id = next_object_id + 16000057 RETURNING next_object_id");
  // 0 means failure, for example when the state row is missing; a real id is at least 1.
  if (next.Step() != SQLITE_ROW) return 0;
  // Keeps ids between 1 and 2000000000, within a positive 32-bit int, while the stored counter
  // goes on growing. The 110th call reaches 2005582183 and gives 5582184. The step shares no
  // factor with 2000000000, so ids repeat only after that many calls.
  return next.Int(0) % 2000000000 + 1;
}

}  // namespace emu
