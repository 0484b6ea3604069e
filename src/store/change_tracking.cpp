/*
 * Builds the change-tracking and metadata queries and converts their rows to plain values. A
 * typical pass finds changed tables with GetNeedTrackingTables, then reads their entries with
 * GetChanges or GetChangesByMaxVersion, which share ReadChanges. SelectOneIntCol and
 * SelectOneColList serve the simpler queries. Versions are lower bounds that CHANGETABLE excludes:
 * asking from 10 returns entries from 11 on. No state is kept between calls, so the caller has to
 * remember the version it reached.
 */
#include "store/change_tracking.h"

#include <fmt/format.h>

#include <optional>

#include "store/single_value.h"
#include "store/sql_text.h"

namespace orvik {

namespace {

constexpr const char* kEmptyName = "主键或表名不能为空：";

// Reads columns by position, so the select list must stay key, operation, version.
Result<std::vector<AutoIDChangeVersion>> ReadChanges(DbSession& db, const std::string& sql) {
  std::vector<AutoIDChangeVersion> out;
  std::optional<Error> failure;
  auto done = db.Query(sql, {}, [&](const std::vector<DbColumn>&, const std::vector<DbValue>& row) {
    auto version = row[2].AsInt64();
    if (!version) {
      // The callback can only stop the reading, not return an error, so the cause is kept outside
      // and checked after the query's own result.
      failure = version.error();
      return false;
    }
    out.push_back({row[0].AsText(), row[1].AsText(), *version});
    return true;
  });
  if (!done) return std::unexpected(done.error());
  if (failure) return std::unexpected(*failure);
  return out;
}

// An empty name would leave a hole in the SQL text; checking first gives a clear error instead of
// a syntax error from the server.
bool NamesMissing(const UpdateTableMsg& table) { return table.keycolname().empty() || table.tablename().empty(); }

}  // namespace

Result<int64_t> GetCTCurrentVersion(DbSession& db) { return SelectOneIntCol(db, "select CHANGE_TRACKING_CURRENT_VERSION()"); }

Result<std::vector<AutoIDChangeVersion>> GetChanges(DbSession& db, const UpdateTableMsg& table) {
  if (NamesMissing(table)) return Fail(kEmptyName + table.tablename());
  return ReadChanges(db, fmt::format("SELECT {},SYS_CHANGE_OPERATION,SYS_CHANGE_VERSION FROM CHANGETABLE(CHANGES {}, {}) AS CT",
                                     SqlName(table.keycolname()), SqlName(table.tablename()), table.curverion()));
}

// With version 10 and bound 15 this returns entries 11 to 15. SQL Server reports a row once, under
// its latest change: a row changed at 12 and again at 17 is left out here and appears in a later
// read starting from 15.
Result<ChangesUpTo> GetChangesByMaxVersion(DbSession& db, const UpdateTableMsg& table, int64_t maxVersion) {
  if (NamesMissing(table)) return Fail(kEmptyName + table.tablename());
  auto changes = ReadChanges(
      db, fmt::format("SELECT {},SYS_CHANGE_OPERATION,SYS_CHANGE_VERSION FROM CHANGETABLE(CHANGES {}, {}) AS CT WHERE "
                      "SYS_CHANGE_VERSION <= {}",
                      SqlName(table.keycolname()), SqlName(table.tablename()), table.curverion(), maxVersion));
  if (!changes) return std::unexpected(changes.error());
  // The condition keeps every entry at or below the bound, so the bound is the version reached.
  return ChangesUpTo{std::move(*changes), maxVersion};
}

Result<int64_t> GetTableChangesMaxVersion(DbSession& db, const std::string& tableName, int64_t version) {
  // From one below, so that a change at `version` itself counts.
  int64_t start = version > 0 ? version - 1 : 0;
  // For version 10 the start is 9, so a change at 10 is found. max() over no entries is a row
  // holding null, which SelectOneIntCol would report as an error; hence the variant that gives 0.
  return QueryInt64OrZero(
      db, fmt::format("SELECT max(SYS_CHANGE_VERSION) FROM CHANGETABLE(CHANGES {}, {}) AS CT", SqlName(tableName), start));
}

// Runs one count per tracked table, and the first failing count discards the whole list. The bound
// is strict here: with version 10, a change at 10 does not count, although
// GetTableChangesMaxVersion would count it.
Result<std::vector<std::string>> GetNeedTrackingTables(DbSession& db, int64_t version) {
  auto tracked = SelectOneColList(db,
                                  "select sys.tables.name from sys.change_tracking_tables join sys.tables ON "
                                  "tables.object_id = change_tracking_tables.object_id");
  if (!tracked) return std::unexpected(tracked.error());
  std::vector<std::string> changed;
  for (const auto& name : *tracked) {
    auto count = SelectOneIntCol(
        db, fmt::format("select count(*) from changetable(changes {}, {}) as changedTable", SqlName(name), version));
    if (!count) return std::unexpected(count.error());
    if (*count > 0) changed.push_back(name);
  }
  return changed;
}

Result<std::string> GetKeyColName(DbSession& db, const std::string& tableName) {
  auto rows = SelectOneColList(db, fmt::format("SELECT column_name\n\tFROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE\n\tWHERE "
                                               "OBJECTPROPERTY(OBJECT_ID(constraint_name), 'IsPrimaryKey') = 1\n\tAND "
                                               "table_name = '{}'",
                                               QuoteEscaped(tableName)));
  if (!rows) return std::unexpected(rows.error());
  // No primary key is a success with an empty name, which GetChanges refuses if it is passed on as
  // the key column.
  return rows->empty() ? std::string() : rows->back();
}

// The length is in bytes, so an nvarchar(50) column reports 100.
Result<TableCols> GetColType(DbSession& db, const std::string& tableName, const std::string& colName) {
  auto rows = db.QueryRows(fmt::format(
      "SELECT  syscolumns.name,systypes.name as coltype,syscolumns.isnullable, syscolumns.length  \n\t\tFROM  "
      "syscolumns, systypes  WHERE  syscolumns.xusertype  =  systypes.xusertype \n\t\tAND  syscolumns.id  = "
      "object_id('{}') and syscolumns.name = '{}'",
      QuoteEscaped(tableName), QuoteEscaped(colName)));
  if (!rows) return std::unexpected(rows.error());
  TableCols cols;
  for (const auto& row : rows->rows) cols = {row[0].AsText(), row[1].AsText(), row[2].AsText(), row[3].AsText()};
  return cols;
}

Result<int64_t> SelectOneIntCol(DbSession& db, const std::string& sql) {
  auto value = QueryFirstValue(db, sql);
  if (!value) return std::unexpected(value.error());
  // No row and a null value differ: no row ends here as 0, while a null goes on to AsInt64 and
  // fails there.
  if (!*value) return 0;
  return (*value)->AsInt64();
}

Result<std::vector<std::string>> SelectOneColList(DbSession& db, const std::string& sql) {
  auto rows = db.QueryRows(sql);
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> out;
  out.reserve(rows->rows.size());
  for (const auto& row : rows->rows) out.push_back(row[0].AsText());
  return out;
}

}  // namespace orvik
