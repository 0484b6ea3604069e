/*
 * Generates and runs the SQL behind change tracking: a side table and three triggers for a tracked
 * table, and the query that reads the changes back. The triggers stamp rows with ct_version + 1,
 * so a record carries the number the database version takes once AdvanceChangeTrackingVersion has
 * run. ChangeTableQuery then compares those stamps with the caller's version to tell inserts,
 * updates and deletes apart. The state lives in __emu_state and __emu_ct_tables, so nothing is
 * cached here.
 */
#include "sql_change_tracking.h"

#include "sql_error.h"
#include "sql_sqlite.h"

namespace emu {

namespace {

std::string SideTable(int64_t objectId) { return std::string(kInternalPrefix) + "ct_" + std::to_string(objectId); }

SqlError Internal(const std::string& message) { return MakeError(40001, 16, 1, message); }

// Leaves `enabled` untouched when the state row cannot be read, so callers set it to false first
// and such a database counts as off.
std::optional<int64_t> CurrentVersion(sqlite3* db, bool& enabled) {
  SqliteStatement state(db, "SELECT ct_enabled, ct_version FROM __emu_state");
  if (state.Step() != SQLITE_ROW) return std::nullopt;
  enabled = state.Int(0) != 0;
  return state.Int(1);
}

}  // namespace

std::optional<SqlError> EnableChangeTracking(sqlite3* db, const TableInfo& table, bool trackColumnsUpdated,
                                             const std::string& databaseName) {
  bool enabled = false;
  auto version = CurrentVersion(db, enabled);
  // `enabled` becomes true only when the state row was read, which is what lets *version be used
  // further down without a check.
  if (!enabled) return errors::ChangeTrackingDatabaseOff(databaseName, table.name);
  const IndexInfo* key = table.PrimaryKey();
  if (!key) return errors::ChangeTrackingNeedsPrimaryKey(table.name);
  if (table.changeTracked)
    return MakeError(4996, 16, 1, "Change tracking is already enabled for table '" + table.name + "'.");
  std::string side = QuoteName(SideTable(table.objectId));
  std::string base = QuoteName(table.name);
  std::string columns, keyList, newValues, oldValues, sameKey;
  for (size_t k = 0; k < key->columns.size(); ++k) {
    const ColumnInfo* column = table.Column(key->columns[k]);
    std::string name = QuoteName(column->name);
    // Text keys get the MSSQL collation, so ON CONFLICT matches keys by its rules and not by
    // SQLite's default byte comparison. The search is for lower-case type words: nvarchar(50) and
    // ntext both match.
    bool text = column->declaration.find("char") != std::string::npos || column->declaration.find("text") != std::string::npos;
    columns += name + " " + column->declaration + (text ? " COLLATE MSSQL" : "") + ", ";
    keyList += (k ? ", " : "") + name;
    newValues += "NEW." + name + ", ";
    oldValues += "OLD." + name + ", ";
    sameKey += (k ? " AND " : "") + std::string("OLD.") + name + " = NEW." + name;
  }
  // Being a subquery, this is evaluated each time a trigger fires: while ct_version is 41, rows
  // are stamped 42.
  const std::string next = "(SELECT ct_version + 1 FROM __emu_state)";
  const std::string columnsOut = keyList + ", ver, cver, born, gap, deleted";
  // A key inserted again after its delete starts a new life; the gap remembers when it was away.
  const std::string inserted = " ON CONFLICT (" + keyList + ") DO UPDATE SET ver = excluded.ver, "
                               "gap = CASE WHEN deleted = 1 THEN ver ELSE gap END, cver = excluded.cver, deleted = 0;";
  // A delete leaves cver, born and gap as they were, because ChangeTableQuery needs them to decide
  // whether the key existed at an earlier version.
  const std::string removed = " ON CONFLICT (" + keyList + ") DO UPDATE SET ver = excluded.ver, deleted = 1;";
  const std::string updated = " ON CONFLICT (" + keyList + ") DO UPDATE SET ver = excluded.ver;";
  // The suffixes keep the three trigger names apart. DropChangeTrackingOf builds the same names,
  // so the two must change together.
  auto trigger = [&](const char* suffix, const char* event, const std::string& body) {
    return "CREATE TRIGGER " + QuoteName(SideTable(table.objectId) + suffix) + " AFTER " + event + " ON " + base +
           " BEGIN SELECT emu_ct_touch(); " + body + " END;\n";
  };
  // A delete or update that finds no side row writes NULL for cver and born, meaning no insert of
  // that key was recorded. In the update trigger, a key going from 5 to 6 runs the first two
  // statements and an unchanged key only the third. Their WHERE clauses also matter to the parser:
  // without one, SQLite would read ON after a SELECT as a join condition.
  std::string sql =
      "CREATE TABLE " + side + " (" + columns +
      "ver BIGINT NOT NULL, cver BIGINT, born BIGINT, gap BIGINT, deleted INT NOT NULL, PRIMARY KEY (" + keyList +
      "));\n" +
      trigger("_i", "INSERT",
              "INSERT INTO " + side + " (" + columnsOut + ") VALUES (" + newValues + next + ", " + next + ", " + next +
                  ", NULL, 0)" + inserted) +
      trigger("_d", "DELETE",
              "INSERT INTO " + side + " (" + columnsOut + ") VALUES (" + oldValues + next + ", NULL, NULL, NULL, 1)" +
                  removed) +
      // A changed key is the old key deleted and the new one inserted.
      trigger("_u", "UPDATE",
              "INSERT INTO " + side + " (" + columnsOut + ") SELECT " + oldValues + next +
                  ", NULL, NULL, NULL, 1 WHERE NOT (" + sameKey + ")" + removed + " INSERT INTO " + side + " (" +
                  columnsOut + ") SELECT " + newValues + next + ", " + next + ", " + next + ", NULL, 0 WHERE NOT (" +
                  sameKey + ")" + inserted + " INSERT INTO " + side + " (" + columnsOut + ") SELECT " + newValues +
                  next + ", NULL, NULL, NULL, 0 WHERE (" + sameKey + ")" + updated);
  std::string error = SqliteExec(db, sql);
  if (!error.empty()) return Internal(error);
  // The values are positional, so their order must follow the columns of __emu_ct_tables. The
  // current version is stored twice, as the starting point of the table's tracking.
  SqliteStatement record(db, "INSERT INTO __emu_ct_tables VALUES (?, ?, ?, ?, 0)");
  record.Bind(1, table.objectId).Bind(2, int64_t{trackColumnsUpdated}).Bind(3, *version).Bind(4, *version);
  if (record.Step() != SQLITE_DONE) return Internal(sqlite3_errmsg(db));
  return std::nullopt;
}

// `table` is only read, so its changeTracked flag still says true afterwards; the description has
// to be loaded again to show the change.
std::optional<SqlError> DisableChangeTracking(sqlite3* db, const TableInfo& table) {
  if (!table.changeTracked) return errors::ChangeTrackingNotEnabled(table.name);
  std::string error = DropChangeTrackingOf(db, table.objectId);
  if (!error.empty()) return Internal(error);
  return std::nullopt;
}

// Does nothing for a table that was never tracked, so a caller dropping a table need not check
// first.
std::string DropChangeTrackingOf(sqlite3* db, int64_t objectId) {
  std::string side = SideTable(objectId);
  return SqliteExec(db, "DROP TRIGGER IF EXISTS " + QuoteName(side + "_i") + "; DROP TRIGGER IF EXISTS " +
                            QuoteName(side + "_u") + "; DROP TRIGGER IF EXISTS " + QuoteName(side + "_d") +
                            "; DROP TABLE IF EXISTS " + QuoteName(side) +
                            "; DELETE FROM __emu_ct_tables WHERE object_id = " + std::to_string(objectId) + ";");
}

// The table must have a primary key, which EnableChangeTracking demands. The text of `since` is
// repeated several times in the result, so it must yield the same value each time; NULL becomes
// -1.
std::string ChangeTableQuery(const TableInfo& table, const std::string& since) {
  std::string v = "ifnull((" + since + "), -1)";
  // Did the key exist at `since`? In its current or last life, or in the one before the gap.
  std::string existed = "((cver IS NULL OR cver <= " + v + ") OR (gap IS NOT NULL AND (born IS NULL OR born <= " + v +
                        ") AND " + v + " < gap))";
  // Example: a key inserted at 5, deleted at 8 and inserted again at 12 has cver 12, born 5 and
  // gap 8. Since 6 it is a U, as it existed then; since 9 it is an I. If it is deleted again at
  // 15, a reader since 9 gets no row, having never seen the key.
  std::string select = "(SELECT ver AS SYS_CHANGE_VERSION, cver AS SYS_CHANGE_CREATION_VERSION, "
                       "CASE WHEN deleted = 1 THEN 'D' WHEN " + existed + " THEN 'U' ELSE 'I' END "
                       "AS SYS_CHANGE_OPERATION, NULL AS SYS_CHANGE_COLUMNS, NULL AS SYS_CHANGE_CONTEXT";
  for (const auto& column : table.PrimaryKey()->columns) select += ", " + QuoteName(column);
  return select + " FROM " + QuoteName(SideTable(table.objectId)) + " WHERE ver > " + v + " AND (deleted = 0 OR " +
         existed + "))";
}

std::optional<SqlError> SetDatabaseChangeTracking(sqlite3* db, bool on, int64_t retentionDays, bool autoCleanup,
                                                  const std::string& databaseName) {
  bool enabled = false;
  CurrentVersion(db, enabled);
  if (on && enabled) return MakeError(5088, 16, 1, "Change tracking is already enabled for database '" + databaseName + "'.");
  if (!on && !enabled) return MakeError(5089, 16, 1, "Change tracking is disabled for database '" + databaseName + "'.");
  if (!on) {
    SqliteStatement tracked(db, "SELECT count(*) FROM __emu_ct_tables");
    if (tracked.Step() == SQLITE_ROW && tracked.Int(0) > 0) return errors::ChangeTrackingTablesLeft(databaseName);
  }
  // ct_version is not reset, so tracking that is switched off and on again continues from the same
  // number.
  SqliteStatement update(db, "UPDATE __emu_state SET ct_enabled = ?, ct_retention_days = ?, ct_auto_cleanup = ?");
  update.Bind(1, int64_t{on}).Bind(2, retentionDays).Bind(3, int64_t{autoCleanup});
  if (update.Step() != SQLITE_DONE) return Internal(sqlite3_errmsg(db));
  return std::nullopt;
}

std::string AdvanceChangeTrackingVersion(sqlite3* db) {
  return SqliteExec(db, "UPDATE __emu_state SET ct_version = ct_version + 1");
}

std::optional<SqlError> SetChangeTrackingVersion(sqlite3* db, int64_t version) {
  bool enabled = false;
  auto current = CurrentVersion(db, enabled);
  // Going back would stamp new changes below versions that readers already hold, and the ver >
  // since test would then miss them.
  if (current && version < *current)
    return MakeError(50000, 16, 1, "The change tracking version cannot go back from " + std::to_string(*current) + ".");
  SqliteStatement update(db, "UPDATE __emu_state SET ct_version = ?");
  update.Bind(1, version);
  if (update.Step() != SQLITE_DONE) return Internal(sqlite3_errmsg(db));
  return std::nullopt;
}

std::optional<SqlError> CleanupChangeTracking(sqlite3* db, const TableInfo& table, int64_t version) {
  if (!table.changeTracked) return errors::ChangeTrackingNotEnabled(table.name);
  // max() keeps both versions from falling when an older `version` is passed. A key whose record
  // is discarded here gets a NULL cver at its next update, so it is reported as U.
  std::string error = SqliteExec(db, "DELETE FROM " + QuoteName(SideTable(table.objectId)) +
                                         " WHERE ver <= " + std::to_string(version) + ";"
                                         "UPDATE __emu_ct_tables SET min_valid_version = max(min_valid_version, " +
                                         std::to_string(version) + "), cleanup_version = max(cleanup_version, " +
                                         std::to_string(version) + ") WHERE object_id = " +
                                         std::to_string(table.objectId) + ";");
  if (!error.empty()) return Internal(error);
  return std::nullopt;
}

}  // namespace emu
