#pragma once
// gorp_version, the version ledger of the shop schema: at most one row of each kind,
// "CUR" (the version the schema is at), "BEF" (downloaded scripts waiting for KELVO's
// migration request) and "LAST" (the CUR row before the last upgrade).
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "store/record.h"

namespace orvik {

inline constexpr const char* kLedgerCurrent = "CUR";
inline constexpr const char* kLedgerPending = "BEF";
inline constexpr const char* kLedgerPrevious = "LAST";
inline constexpr const char* kLedgerNormal = "正常";
inline constexpr const char* kLedgerAbnormal = "异常";

struct GorpVersion {
  DbSession* Db = nullptr;
  std::string Type;
  std::string UpdateVer;
  int64_t UpdateVerSum = 0;
  std::string MaxSQLVer;
  int64_t MaxSQLVerSum = 0;
  std::string MinSQLVer;
  int64_t MinSQLVerSum = 0;
  int32_t SQLAmount = 0;
  // A date-time with offset, kept as its text ("2024-01-05 10:20:30.123 +08:00"); empty is null.
  std::string Datetime;
  std::string State;
  std::string HTTPPort;
  std::string ErrMsg;

  static const char* TableName() { return "gorp_version"; }
  static const std::vector<RecordField<GorpVersion>>& Fields();

  // Creates the table when it is missing.
  Result<void> InitTable() const;
  // The row of that kind; RecordNotFound() when there is none.
  Result<GorpVersion> GetByType(const std::string& kind) const;
  // The number of rows deleted.
  Result<int64_t> DelByType(const std::string& kind) const;
  // Inserts the row or overwrites every column of the stored row of its kind, with http_port
  // set to the configured listen address. A BEF row is logged, and alerted when saved.
  Result<void> Save(const GorpVersion& row) const;
};

// The current local time as the ledger stores it.
std::string LedgerNow();

}  // namespace orvik
