#pragma once
// T_AUTOID, the shop's automatic-number counters, one per (F_ID, F_SHOPID).
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "store/record.h"

namespace orvik {

struct SQLAutoID {
  DbSession* Db = nullptr;
  std::string Id;
  int32_t AutoIdType = 0;
  int32_t Value = 0;
  std::string Format;
  std::string Remark;
  std::string ShopId;

  static const char* TableName() { return "T_AUTOID"; }
  static const std::vector<RecordField<SQLAutoID>>& Fields();

  Result<std::vector<SQLAutoID>> GetByShop(const std::string& shopID) const;
  Result<std::vector<SQLAutoID>> GetNeedSyncByShop(const std::string& shopID) const;
  Result<SQLAutoID> GetByIDShop(const std::string& id, const std::string& shopID) const;
  // Writes each counter's value, inserting counters the shop lacks. The server decides a counter
  // the shop still holds at the value it sent (`sent`), lowering included; one the till moved
  // since, or one not sent, is only raised, so no number the till took is handed out twice.
  // Failures of single counters go to the standard log output; only a missing handle is an error.
  Result<void> SaveList(const std::vector<SQLAutoID>& list, const std::vector<SQLAutoID>& sent = {}) const;
};

}  // namespace orvik
