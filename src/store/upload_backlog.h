#pragma once
// Rows waiting for the upload jobs, for the /status page: new rows (upload state 0 or null)
// and rows claimed for the batch in flight (state 6).
#include <chrono>
#include <cstdint>
#include <optional>

#include "store/database.h"
#include "core/result.h"

namespace orvik {

struct UploadBacklog {
  int64_t waiting = 0;
  int64_t claimed = 0;
  // The time of the oldest row waiting or claimed (bills only), as the till wrote it.
  std::optional<std::chrono::system_clock::time_point> oldest;
};

// Settled bills of T_CHECKOUT.
Result<UploadBacklog> BillsBacklog(DbSession& db);
// Operation-log rows of T_UPDATELOG.
Result<UploadBacklog> OperationLogBacklog(DbSession& db);

}  // namespace orvik
