#pragma once
// T_WORKERQUEUEPARAMETER, the shop parameters: template rows (no shop) and a copy per shop whose
// F_KEY is the parameter id directly followed by the shop id.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "store/record.h"

namespace orvik {

struct SQLWorkerQueueParameter {
  DbSession* Db = nullptr;
  std::string Key;
  std::string ID;
  std::string Value;
  std::string ShopID;
  std::string Remark;
  std::string IsHide;
  std::string Type;
  std::string Version;
  std::optional<DbDateTime> AddDate;

  static const char* TableName() { return "T_WORKERQUEUEPARAMETER"; }
  static const std::vector<RecordField<SQLWorkerQueueParameter>>& Fields();

  // The shop id "NULL" counts the template rows.
  Result<int64_t> GetCountByShop(const std::string& shopID) const;
  // A missing parameter is the not-found error.
  Result<std::string> GetValueByIDShop(const std::string& id, const std::string& shopID) const;
  // Copies every template parameter the shop lacks.
  Result<void> InitShop(const std::string& shopID) const;
};

}  // namespace orvik
