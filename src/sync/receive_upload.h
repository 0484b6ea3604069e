#pragma once
// Open receptions up to the central server, found through change tracking on T_RECEIVE, at most
// 500 change versions per run. Settled receptions travel inside their bill instead.
#include <cstdint>
#include <vector>

#include "core/result.h"
#include "rpc/syn_base_table_client.h"
#include "store/database.h"
#include "store/receive_message.h"

namespace orvik {

struct ReceiveList {
  std::vector<ReceiveMsg> messages;
  int64_t upperVersion = 0;  // the upper change version of the window read
};

// The changes of the next window: a delete statement for each reception deleted locally, a
// message for each open one. A reception that cannot be read or built abandons the run, so
// that the window is read again rather than passed over without it.
Result<ReceiveList> GetSyncReceiveList(DbSession& db);

// Sends the window on one stream (also an empty one), deletes the receptions the reply names
// whatever it says, and records the window after an "ok" to a stream that carried all of it.
Result<void> SyncReceiveToServer(DbSession& db, SynBaseTableClient& client);

}  // namespace orvik
