#pragma once
// T_CHECKOUT, the settled bills. Upload state in F_ISCHECKED: 0 or null settled and new,
// 6 claimed for the current batch, 1 uploaded and kept until pruned.
#include <string>
#include <vector>

#include "core/result.h"
#include "store/record.h"

namespace orvik {

struct SQLCheckOut {
  DbSession* Db = nullptr;
  std::string ID;
  std::string ClientID;
  DbDateTime DateTime;
  double Integral = 0;

  static const char* TableName() { return "T_CHECKOUT"; }
  static const std::vector<RecordField<SQLCheckOut>>& Fields();

  Result<SQLCheckOut> GetByID(const std::string& id) const;
  // Every claimed bill, whatever its shop.
  Result<std::vector<SQLCheckOut>> GetNeedSyncData() const;
  // Claims at most 50 new bills.
  Result<void> SetSyncData() const;
  Result<int64_t> GetNeedUploadCount() const;
  // Marks the claimed bills uploaded.
  Result<void> SetUploadEnd() const;
};

// Statement texts the bill upload runs as they stand.
inline constexpr const char* kClaimCheckOutSql =
    "Update Top(50) T_CHECKOUT set F_ISCHECKED=6 WHERE F_ISCHECKED = 0 Or F_ISCHECKED Is null ";
inline constexpr const char* kCheckOutUploadedSql = "Update T_CHECKOUT set F_ISCHECKED=1 WHERE F_ISCHECKED = 6";

// The stored-value-card payment type the bill sums are taken over.
inline constexpr const char* kStoredValueCardType = "储值卡";

}  // namespace orvik
