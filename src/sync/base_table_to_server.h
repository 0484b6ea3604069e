#pragma once
// The shop's own tables up to the central server (mode 2): the whole table the first time, then
// the changes change tracking records since the version last acknowledged.
#include <memory>

#include "core/result.h"
#include "rpc/syn_base_table_client.h"
#include "store/change_tracking.h"
#include "store/database.h"

namespace orvik {

// Sends one table as statements on one client stream; an "ok" reply stores the version read
// before the changes, anything else keeps the old one so the rows are sent again.
Result<void> SyncBaseTableToServer(DbSession& db, const UpdateTableMsg& table,
                                   const std::shared_ptr<SynBaseTableClient>& client);

// Prunes old schedule rows, then sends the tables never sent (`isSyncAll`) or the tables
// change tracking reports as changed since the highest version of any upload table.
Result<void> SyncToServer(DbSession& db, bool isSyncAll, const std::shared_ptr<SynBaseTableClient>& client);

// Every upload table from its own version; returns the last failure.
Result<void> SyncCheckToServer(DbSession& db, const std::shared_ptr<SynBaseTableClient>& client);

}  // namespace orvik
