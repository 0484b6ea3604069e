#pragma once
// Reports one value of the shop's system table to the central server.
#include <string>

#include "core/result.h"
#include "rpc/syn_base_table_client.h"

namespace orvik {

// Sends SystemMsg {id, value}. A call error is logged and returned; any reply counts as done.
Result<void> UpdateSystemTableToServer(const std::string& id, const std::string& value, SynBaseTableClient& client);

}  // namespace orvik
