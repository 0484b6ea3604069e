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

inline constexpr const char* kCheckOutRunSuperseded = "同步账单已被新一轮任务取代，本轮不再认领和发送帐单";

// The claimed batch as messages, claiming a new one when none is left and `run` is still its
// job's current run. One bill that cannot be built holds back the whole batch.
Result<std::vector<CheckOutMsg>> GetSyncCheckOutMsgList(DbSession& db, const RunToken& run = {});

// Sends the batch on one stream and, after an "ok" to a stream that carried all of it, marks
// uploaded exactly the bills it sent, so no interleaving with another run marks an unsent bill.
Result<void> SyncCheckOutToServer(DbSession& db, SynBaseTableClient& client, const RunToken& run = {});

}  // namespace orvik
