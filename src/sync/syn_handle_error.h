#pragma once
// Repair after a failed download batch: a worker card number still held by another local worker
// is cleared locally; for anything else the central server is asked for repair statements.
// Every repair statement run is written to the repair log and alerted.
#include <memory>
#include <string>

#include "core/result.h"
#include "rpc/syn_base_table_client.h"
#include "store/database.h"

namespace orvik {

// Runs as a task of its own; returns nothing and never retries.
void SynHandleError(DbSession& db, const Error& error, const std::string& tenantLabel, const std::string& shopId,
                    const std::shared_ptr<SynBaseTableClient>& client);

// Runs one repair statement (nothing for an empty one), then logs and alerts the outcome.
void execSQL(const std::string& statement, const std::string& tenantLabel, const std::string& shopId,
             DbSession& db);

}  // namespace orvik
