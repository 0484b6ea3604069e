#pragma once
// T_SYN_BASETABLE, the sync catalogue: which tables travel, which way, keyed by what, and up to
// which change version.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "store/record.h"

namespace orvik {

// F_ISGO values.
inline constexpr int kSyncDownload = 1;
inline constexpr int kSyncUpload = 2;
inline constexpr int kSyncFirstDownload = 3;
inline constexpr int kSyncBillChild = 4;

struct SynBaseTable {
  DbSession* Db = nullptr;
  std::string BaseTableName;
  std::string ShopID;
  DbDateTime LastDateTime;
  int32_t Priority = 0;
  std::string Remark;
  int32_t UpdateIndex = 0;
  int32_t IsFilterShopID = 0;
  int64_t SysChangeVersion = 0;  // -1: never synchronised
  std::string KeyColName;
  std::string KeyColType;  // "string" (quoted) or "int" (bare)
  int32_t IsGo = 0;
  std::string FKColName;

  static const char* TableName() { return "T_SYN_BASETABLE"; }
  static const std::vector<RecordField<SynBaseTable>>& Fields();

  // Lists come highest F_PRIORITY first and leave out rows without a key column.
  Result<std::vector<SynBaseTable>> GetNeedSyncAll(int syncType) const;
  Result<std::vector<SynBaseTable>> GetTablesByType(int syncType) const;
  Result<std::vector<SynBaseTable>> GetNeedByTables(const std::vector<std::string>& tables, int syncType) const;
  Result<SynBaseTable> GetByTableName(const std::string& tableName) const;
  // 0 when the mode has no tables.
  Result<int64_t> GetMaxChangeVersion(int syncType) const;
  Result<void> SetMaxVersion(const std::string& tableName, int64_t version) const;
  Result<void> SetFirstFromServerToServer(const std::string& tableName) const;
  // Fills missing key column names and types from the tables' primary keys. Per-table
  // failures go to the standard log output; only the catalogue read is an error.
  Result<void> CheckSynBaseTableKeyCol() const;
  Result<std::vector<SynBaseTable>> GetAll() const;
};

// "string" for the character types and uniqueidentifier (their keys are written quoted),
// "int" for every other type name.
std::string KeyColTypeFor(const std::string& columnType);

}  // namespace orvik
