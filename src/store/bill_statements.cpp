/*
 * Turns rows of bill tables into protobuf messages made of SQL statements. A caller reads the
 * child tables, keeps those that IsLinkedBy accepts, builds a select with ChildRowsSelect and runs
 * it through GenerateFor. TableHeader then starts the table message, and AddRows or AddDeleteItem
 * fills it. The functions hold no state; the session and the messages belong to the caller.
 */
#include "store/bill_statements.h"

#include <fmt/format.h>

#include "store/accessor_on.h"
#include "store/sql_text.h"
#include "util/ascii_case.h"

namespace orvik {

Result<std::vector<BaseSqlMsg>> GenerateFor(DbSession& db, const std::string& selectSQL, const std::string& tableName,
                                            const std::string& keyColName, const std::string& keyColType) {
  // Just the name and key fields are set; the version keeps its protobuf default of 0, since the
  // rows come from selectSQL and not from change tracking.
  UpdateTableMsg table;
  table.set_tablename(tableName);
  table.set_keycolname(keyColName);
  table.set_keycoltype(keyColType);
  return CreateInsertUpdateSQLList(db, table, selectSQL, 0, false);
}

Result<std::vector<SynBaseTable>> ReadChildTables(DbSession& db) {
  return AccessorOn<SynBaseTable>(db).GetTablesByType(kSyncBillChild);
}

// One side alone is upper-cased: "F_CheckOutId" in the catalogue matches "F_CHECKOUTID", but a
// linkColumn in mixed case would never match.
bool IsLinkedBy(const SynBaseTable& child, const std::string& linkColumn) {
  return AsciiUpper(child.FKColName) == linkColumn;
}

// Table and column are identifiers and go through SqlName; the id is a text literal and needs
// QuoteEscaped, or a quote in it would end the literal early.
std::string ChildRowsSelect(const SynBaseTable& child, const std::string& parentId) {
  return fmt::format("select * from {} where {} = '{}'", SqlName(child.BaseTableName), SqlName(child.FKColName),
                     QuoteEscaped(parentId));
}

TableSQLMsg TableHeader(const std::string& tableName, const std::string& keyColName, const std::string& keyColType,
                        const std::string& fkColName, const std::string& fkColValue) {
  TableSQLMsg message;
  message.set_tablename(tableName);
  message.set_keycolname(keyColName);
  message.set_keycoltype(keyColType);
  message.set_fkcolname(fkColName);
  message.set_fkcolvalue(fkColValue);
  return message;
}

// The child's own FKColName is not used; a caller that wants the link named must pass it.
TableSQLMsg TableHeader(const SynBaseTable& child, const std::string& fkColName, const std::string& fkColValue) {
  return TableHeader(child.BaseTableName, child.KeyColName, child.KeyColType, fkColName, fkColValue);
}

// Appends in order and keeps items already there. Taking the rows by value lets a caller move them
// in.
void AddRows(TableSQLMsg& table, std::vector<BaseSqlMsg> rows) {
  for (auto& row : rows) *table.add_baseitems() = std::move(row);
}

// The item copies its table name from the header, so TableHeader must have filled the table first.
void AddDeleteItem(TableSQLMsg& table, std::string deleteSql) {
  auto* item = table.add_baseitems();
  item->set_tablename(table.tablename());
  item->set_deletesql(std::move(deleteSql));
}

}  // namespace orvik
