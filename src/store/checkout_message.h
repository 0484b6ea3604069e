#pragma once
// One settled bill as a self-contained message: the bill row, the rows of its child tables and
// its receptions with everything under them, all as statements the server can replay.
#include <string>

#include "core/result.h"
#include "store/database.h"
#include "syn_base_table/syn_base_table.pb.h"

namespace orvik {

using CheckOutMsg = syn::base::table::CheckOutMsg;

// Fills `message` for the bill. A bill that no longer exists leaves it empty without error.
// On error `message` holds what was built so far and is incomplete.
Result<void> GetCheckOutMsg(DbSession& db, const std::string& checkOutID, CheckOutMsg& message);

}  // namespace orvik
