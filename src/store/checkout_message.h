#pragma once
// One settled bill as a self-contained message: the bill row, the rows of its child tables and
// its receptions with everything under them, all as statements the server can replay.
#include <string>
#include <vector>

#include "core/result.h"
#include "store/bill_rows.h"
#include "store/checkout.h"
#include "store/database.h"
#include "syn_base_table/syn_base_table.pb.h"

namespace orvik {

using CheckOutMsg = syn::base::table::CheckOutMsg;

// Fills `message` for the bill. A bill that no longer exists leaves it empty without error.
// On error `message` is left empty.
Result<void> GetCheckOutMsg(DbSession& db, const std::string& checkOutID, CheckOutMsg& message);

// The messages of a batch of bills (records as read), in their order, with one query per table
// for the whole batch. A bill whose row is gone meanwhile gets an empty message.
Result<std::vector<CheckOutMsg>> GetCheckOutMsgs(DbSession& db, const std::vector<SQLCheckOut>& bills);

// One bill's message from rows read for a batch that holds it.
void BuildCheckOutMsg(const BillRows& rows, const SQLCheckOut& bill, CheckOutMsg& message);

}  // namespace orvik
