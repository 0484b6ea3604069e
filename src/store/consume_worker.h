#pragma once
// T_CONSUMEWORKER, the workers assigned to the consumptions of a reception.
#include <string>
#include <vector>

#include "core/result.h"
#include "store/record.h"

namespace orvik {

struct SQLConsumeWorker {
  DbSession* Db = nullptr;
  std::string ID;
  std::string ConsumeID;
  std::string ReceiveID;

  static const char* TableName() { return "T_CONSUMEWORKER"; }
  static const std::vector<RecordField<SQLConsumeWorker>>& Fields();

  // Only the id columns are read.
  Result<std::vector<SQLConsumeWorker>> GetByReceiveID(const std::string& receiveID) const;
};

}  // namespace orvik
