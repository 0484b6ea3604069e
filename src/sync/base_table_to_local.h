#pragma once
// Reference tables from the central server into the shop: the download tables (mode 1) and the
// first-download tables (mode 3), each from the version it holds.
#include <cstddef>
#include <memory>
#include <vector>

#include "core/result.h"
#include "rpc/syn_base_table_client.h"
#include "store/database.h"
#include "store/syn_base_table.h"

namespace orvik {

// Downloads and applies each table in list order; a failed batch logs, starts one repair task
// and the next table goes on. Returns the last failure met.
Result<void> SyncBaseTableToLocal(DbSession& db, const std::vector<SynBaseTable>& tableList,
                                  const std::shared_ptr<SynBaseTableClient>& client);

// Download tables never synchronised: full copies. Failures are only logged.
void SyncAllBaseTableToLocal(DbSession& db, const std::shared_ptr<SynBaseTableClient>& client);

// Every download table from its own version.
Result<void> SyncCheckBaseTableToLocal(DbSession& db, const std::shared_ptr<SynBaseTableClient>& client);

// The download tables the server names as changed since the highest version held.
Result<void> SyncNeedTablesToLocal(DbSession& db, const std::shared_ptr<SynBaseTableClient>& client);

// First-download tables never synchronised; after their download they become upload tables.
void SyncFirstTableToLocal(DbSession& db, const std::shared_ptr<SynBaseTableClient>& client);

}  // namespace orvik
