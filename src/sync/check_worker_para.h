#pragma once
// Asks the central server to initialise the shop's parameters when the shop has fewer of them
// than there are template rows. Writes nothing locally.
#include <string>

#include "rpc/syn_base_table_client.h"
#include "store/database.h"

namespace orvik {

// Logs its own failures.
void CheckWorkerPara(DbSession& db, const std::string& shopID, SynBaseTableClient& client);

}  // namespace orvik
