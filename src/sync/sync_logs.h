#pragma once
// The operation log up to the central server in claimed batches of at most 300 rows, after
// pruning rows older than two months. Acknowledged rows are deleted.
#include "core/run_token.h"
#include "rpc/update_log_client.h"
#include "store/database.h"

namespace orvik {

// Logs its own failures. The claimed rows are deleted only after an "ok" reply to a stream
// that carried all of them, and only while `run` is current: a run superseded by its job must
// not delete a batch a newer run has claimed.
void SyncLogs(DbSession& db, UpdateLogClient& client, const RunToken& run = {});

}  // namespace orvik
