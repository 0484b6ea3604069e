#pragma once
// The operation log up to the central server in claimed batches of at most 300 rows, after
// pruning rows older than two months. Acknowledged rows are deleted.
#include "core/run_token.h"
#include "rpc/update_log_client.h"
#include "store/database.h"

namespace orvik {

inline constexpr const char* kLogRunSuperseded = "同步日志已被新一轮任务取代，本轮不再认领和发送日志";

// Logs its own failures. Rows are claimed and sent only while `run` is its job's current run. After
// an "ok", exactly the rows the stream carried are deleted, by F_ID; rows that never left (the
// stream broke first) stay claimed for the next run, and no interleaving with another run
// deletes an unsent row.
void SyncLogs(DbSession& db, UpdateLogClient& client, const RunToken& run = {});

}  // namespace orvik
