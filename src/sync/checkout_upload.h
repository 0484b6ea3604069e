#pragma once
// Settled bills up to the central server, in claimed batches of at most 50. A batch is marked
// uploaded only after an "ok" reply to a stream that carried all of it; otherwise it stays
// claimed and the next run sends it again, whole.
#include <vector>

#include "core/result.h"
#include "core/run_token.h"
#include "rpc/syn_base_table_client.h"
#include "store/checkout_message.h"
#include "store/database.h"

namespace orvik {

// The claimed batch as messages, claiming a new one when none is left. One bill that cannot be
// built holds back the whole batch.
Result<std::vector<CheckOutMsg>> GetSyncCheckOutMsgList(DbSession& db);

// Sends the batch on one stream. The acknowledging mark happens only while `run` is current: a
// run superseded by its job must not mark a batch a newer run has claimed.
Result<void> SyncCheckOutToServer(DbSession& db, SynBaseTableClient& client, const RunToken& run = {});

}  // namespace orvik
