#pragma once
// What the /status page shows of the shop database, read by a job of its own: the catalogue,
// the upload backlogs, the schema ledger and the stored packages. The page shows the last read
// with its age and never waits on the database itself.
#include <nlohmann/json.hpp>

#include "core/result.h"
#include "store/database.h"

namespace orvik {

// {"catalogue": [{"name", "isGo", "version"}], "bills": {"waiting", "claimed", "oldestEpoch"
// (seconds; absent without a bill)}, "operationLog": {"waiting", "claimed"}, "schema": {"version",
// "state", "error", "pending"} (null before the ledger exists), "packages": [{"kind", "version"}]}.
Result<nlohmann::json> ReadStoreStatus(DbSession& db);

// Reads now, then on the job's schedule; a read still running when the next is due is not doubled.
void StoreStatusFirstReadAndAddTask(bool isDebug);

}  // namespace orvik
