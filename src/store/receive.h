#pragma once
// T_RECEIVE, the receptions. A reception with a bill travels inside its bill; an open one is
// found through change tracking.
#include <string>
#include <vector>

#include "core/result.h"
#include "store/record.h"

namespace orvik {

struct SQLReceive {
  DbSession* Db = nullptr;
  std::string ID;
  std::string CheckOutID;

  static const char* TableName() { return "T_RECEIVE"; }
  static const std::vector<RecordField<SQLReceive>>& Fields();

  // No row gives the not-found error.
  Result<SQLReceive> GetByID(const std::string& id) const;
  Result<std::vector<SQLReceive>> GetByCheckOutID(const std::string& checkOutID) const;
  // The ids are bound as parameters; an empty list deletes nothing.
  Result<void> DeleteByIDs(const std::vector<std::string>& ids) const;
};

}  // namespace orvik
