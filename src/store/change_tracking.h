#pragma once
// Reading SQL Server change tracking and the database's own metadata. Read-only; errors are
// returned, never logged here.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "store/database.h"
#include "syn_base_table/syn_base_table.pb.h"

namespace orvik {

using UpdateTableMsg = syn::base::table::UpdateTableMsg;

// One entry of a change table.
struct AutoIDChangeVersion {
  std::string AutoId;                // key of the changed row, as text
  std::string SYS_CHANGE_OPERATION;  // "I", "U" or "D"
  // 64 bits: a database past version 2147483647 must not stop a table's uploads for good.
  int64_t SYS_CHANGE_VERSION = 0;
};

// The metadata of one column, all as text.
struct TableCols {
  std::string name;
  std::string coltype;
  std::string isnullabe;
  std::string length;
};

struct ChangesUpTo {
  std::vector<AutoIDChangeVersion> changes;
  int64_t version = 0;  // the bound: no entry lies above it
};

// CHANGE_TRACKING_CURRENT_VERSION(); null (tracking off) is a read error, no row gives 0.
Result<int64_t> GetCTCurrentVersion(DbSession& db);

// The changes of the message's table since its version.
Result<std::vector<AutoIDChangeVersion>> GetChanges(DbSession& db, const UpdateTableMsg& table);

// The same, only changes up to `maxVersion`; on error the caller keeps `maxVersion`.
Result<ChangesUpTo> GetChangesByMaxVersion(DbSession& db, const UpdateTableMsg& table, int64_t maxVersion);

// The highest change version of the table counting changes at `version` itself; 0 when none.
Result<int64_t> GetTableChangesMaxVersion(DbSession& db, const std::string& tableName, int64_t version);

// The tracked tables with at least one change after `version`, in the database's order.
Result<std::vector<std::string>> GetNeedTrackingTables(DbSession& db, int64_t version);

// The table's primary-key column (the last listed for a composite key); empty when none.
Result<std::string> GetKeyColName(DbSession& db, const std::string& tableName);

// The column's metadata; four empty texts when there is no such column.
Result<TableCols> GetColType(DbSession& db, const std::string& tableName, const std::string& colName);

// The first row's first column as a 64-bit integer; no row gives 0, an unreadable value an error.
Result<int64_t> SelectOneIntCol(DbSession& db, const std::string& sql);

// Every row's first column as text.
Result<std::vector<std::string>> SelectOneColList(DbSession& db, const std::string& sql);

}  // namespace orvik
