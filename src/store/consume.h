#pragma once
// T_CONSUME, the consumptions of a reception.
#include <string>
#include <vector>

#include "core/result.h"
#include "store/record.h"

namespace orvik {

struct SQLConsume {
  DbSession* Db = nullptr;
  std::string ID;
  std::string ReceiveID;

  static const char* TableName() { return "T_CONSUME"; }
  static const std::vector<RecordField<SQLConsume>>& Fields();

  // Only the id columns are read.
  Result<std::vector<SQLConsume>> GetByReceiveID(const std::string& receiveID) const;
};

}  // namespace orvik
