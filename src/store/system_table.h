#pragma once
// T_SYSTEM, the point-of-sale system table of named values ("TenantID", "Version", ...).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "store/record.h"

namespace orvik {

struct System {
  DbSession* Db = nullptr;
  std::string ID;
  std::string Value;
  std::string Remark;
  std::string Type;
  std::string Version;
  std::optional<DbDateTime> AddDate;

  static const char* TableName() { return "T_SYSTEM"; }
  static const std::vector<RecordField<System>>& Fields();

  // The value of the entry; a missing entry is the not-found error.
  Result<std::string> GetValueByID(const std::string& id) const;
  // The number of rows changed; a failure shows as 0.
  int64_t UpdateValue(const std::string& id, const std::string& value) const;
};

}  // namespace orvik
