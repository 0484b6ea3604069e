/*
 * Reads and updates the rows of the sync catalogue through Db, which must be set before a query
 * method is called. A sync run picks its tables with one of the list methods and records its
 * progress with SetMaxVersion; SetFirstFromServerToServer then moves a table on to upload.
 * CheckSynBaseTableKeyCol fills in the key columns without which GetNeedSyncAll, GetTablesByType
 * and GetNeedByTables pass over a row.
 */
#include "store/syn_base_table.h"

#include <fmt/format.h>

#include <array>

#include "log/logger.h"
#include "store/change_tracking.h"
#include "store/exec_statement.h"
#include "store/single_value.h"
#include "store/sql_text.h"
#include "util/ascii_case.h"

namespace orvik {

namespace {

constexpr const char* kByPriority = "F_PRIORITY desc";

}  // namespace

const std::vector<RecordField<SynBaseTable>>& SynBaseTable::Fields() {
  static const std::vector<RecordField<SynBaseTable>> fields{
      {"F_TABLENAME", &SynBaseTable::BaseTableName},
      {"F_SHOPID", &SynBaseTable::ShopID},
      {"F_LASTDATETIME", &SynBaseTable::LastDateTime},
      {"F_PRIORITY", &SynBaseTable::Priority},
      {"F_REMARK", &SynBaseTable::Remark},
      {"F_UPDATEINDEX", &SynBaseTable::UpdateIndex},
      {"F_ISFILTERSHOPID", &SynBaseTable::IsFilterShopID},
      {"SYS_CHANGE_VERSION", &SynBaseTable::SysChangeVersion},
      {"Key_Col_Name", &SynBaseTable::KeyColName},
      {"Key_Col_Type", &SynBaseTable::KeyColType},
      {"F_ISGO", &SynBaseTable::IsGo},
      {"F_FKColName", &SynBaseTable::FKColName},
  };
  return fields;
}

// Version -1 restricts the list to tables never synchronised. Once SetMaxVersion has stored a real
// version, the table drops out of this list but stays in GetTablesByType.
Result<std::vector<SynBaseTable>> SynBaseTable::GetNeedSyncAll(int syncType) const {
  return SelectWhere<SynBaseTable>(
      *Db, "SYS_CHANGE_VERSION = ? and F_ISGO = ? and (not Key_Col_Name is null) and (Key_Col_Name != '') ",
      {int64_t{-1}, int64_t{syncType}}, kByPriority);
}

Result<std::vector<SynBaseTable>> SynBaseTable::GetTablesByType(int syncType) const {
  return SelectWhere<SynBaseTable>(*Db, "F_ISGO = ? and (not Key_Col_Name is null) and (Key_Col_Name != '') ",
                                   {int64_t{syncType}}, kByPriority);
}

// The whole name list is bound to the single question mark inside "in (?)", the mode to the second
// one.
Result<std::vector<SynBaseTable>> SynBaseTable::GetNeedByTables(const std::vector<std::string>& tables,
                                                                int syncType) const {
  return SelectWhere<SynBaseTable>(
      *Db, "F_TABLENAME in (?) and F_ISGO = ? and (not Key_Col_Name is null) and (Key_Col_Name != '')",
      {tables, int64_t{syncType}}, kByPriority);
}

Result<SynBaseTable> SynBaseTable::GetByTableName(const std::string& tableName) const {
  return SelectFirst<SynBaseTable>(*Db, "F_TABLENAME = ?", {tableName});
}

// An integer is formatted in, so nothing needs escaping. Versions -1, 40 and 57 give 57; if every
// table of the mode is still at -1, the result is -1, not 0.
Result<int64_t> SynBaseTable::GetMaxChangeVersion(int syncType) const {
  return QueryInt64OrZero(*Db, fmt::format("select max(SYS_CHANGE_VERSION) from T_SYN_BASETABLE where F_ISGO = {}", syncType));
}

// F_LASTDATETIME is taken from the database server's clock, not from this machine's.
Result<void> SynBaseTable::SetMaxVersion(const std::string& tableName, int64_t version) const {
  // The name may come from a server message.
  return ExecStatement(*Db, fmt::format("update T_Syn_BaseTable set SYS_CHANGE_VERSION = {}, F_LASTDATETIME = (Select "
                                        "GetDate()) where F_TABLENAME = '{}'",
                                        version, QuoteEscaped(tableName)));
}

// With F_ISGO changed to kSyncUpload, the row no longer matches the lists for kSyncFirstDownload,
// so the first download is not repeated.
Result<void> SynBaseTable::SetFirstFromServerToServer(const std::string& tableName) const {
  return ExecStatement(*Db, fmt::format("update T_Syn_BaseTable set F_ISGO = {} where F_TABLENAME = '{}'", kSyncUpload,
                                        QuoteEscaped(tableName)));
}

// Expects the bare type name in any case: "NVarChar" gives "string" and "bigint" gives "int", but
// "varchar(20)" equals no entry and would give "int".
std::string KeyColTypeFor(const std::string& columnType) {
  static constexpr std::array<std::string_view, 7> kQuoted{"char",  "varchar", "nchar",           "nvarchar",
                                                           "text",  "ntext",   "uniqueidentifier"};
  for (auto quoted : kQuoted)
    if (EqualIgnoringAsciiCase(columnType, quoted)) return "string";
  return "int";
}

// A row lacking only its type is picked too, and its key column name is then read again and
// rewritten. Tables that fail are logged and passed over; their rows stay incomplete, so the next
// call picks them up again.
Result<void> SynBaseTable::CheckSynBaseTableKeyCol() const {
  auto missing = SelectWhere<SynBaseTable>(
      *Db, "Key_Col_Name is null or Key_Col_Name = '' or Key_Col_Type is null or Key_Col_Type = ''");
  if (!missing) return std::unexpected(missing.error());
  for (const auto& row : *missing) {
    auto keyCol = GetKeyColName(*Db, row.BaseTableName);
    if (!keyCol) {
      StdLog(keyCol.error().message);
      continue;
    }
    if (keyCol->empty()) {
      StdLog("未设置表主键： " + row.BaseTableName);
      continue;
    }
    auto colType = GetColType(*Db, row.BaseTableName, *keyCol);
    if (!colType) {
      StdLog(colType.error().message);
      continue;
    }
    // The type needs no escaping, as KeyColTypeFor returns one of two fixed words.
    auto updated = Db->Exec(
        fmt::format("update T_SYN_BASETABLE set Key_Col_Name = '{}', Key_Col_Type = '{}' where F_TABLENAME = '{}'",
                    QuoteEscaped(*keyCol), KeyColTypeFor(colType->coltype), QuoteEscaped(row.BaseTableName)));
    if (!updated) StdLog(updated.error().message);
  }
  return {};
}

Result<std::vector<SynBaseTable>> SynBaseTable::GetAll() const {
  return SelectWhere<SynBaseTable>(*Db, "", {}, kByPriority);
}

}  // namespace orvik
