#pragma once
// Rows waiting for the upload jobs, for the /status page: new rows (upload state 0 or null)
// and rows claimed for the batch in flight (state 6).
#include <cstdint>

#include "store/database.h"
#include "core/result.h"

namespace orvik {

struct UploadBacklog {
  int64_t waiting = 0;
  int64_t claimed = 0;
};

// Settled bills of T_CHECKOUT.
Result<UploadBacklog> BillsBacklog(DbSession& db);
// Operation-log rows of T_UPDATELOG.
Result<UploadBacklog> OperationLogBacklog(DbSession& db);

}  // namespace orvik
