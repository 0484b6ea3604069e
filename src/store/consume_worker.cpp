/*
 * Maps the three id columns of T_CONSUMEWORKER and selects by reception directly, without going
 * through T_CONSUME; Db must be set before the call.
 */
#include "store/consume_worker.h"

namespace orvik {

const std::vector<RecordField<SQLConsumeWorker>>& SQLConsumeWorker::Fields() {
  static const std::vector<RecordField<SQLConsumeWorker>> fields{
      {"F_ID", &SQLConsumeWorker::ID},
      {"F_CONSUMEID", &SQLConsumeWorker::ConsumeID},
      {"F_RECEIVEID", &SQLConsumeWorker::ReceiveID},
  };
  return fields;
}

Result<std::vector<SQLConsumeWorker>> SQLConsumeWorker::GetByReceiveID(const std::string& receiveID) const {
  return SelectWhere<SQLConsumeWorker>(*Db, "F_RECEIVEID = ?", {receiveID});
}

}  // namespace orvik
