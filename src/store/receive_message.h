#pragma once
// One reception as a self-contained message: the reception row, its consumptions, worker
// assignments and further child rows as statements, and delete forms for what it no longer has.
#include <string>

#include "core/result.h"
#include "store/bill_rows.h"
#include "store/database.h"
#include "syn_base_table/syn_base_table.pb.h"

namespace orvik {

using ReceiveMsg = syn::base::table::ReceiveMsg;

// Fills `message` for the reception. A reception that no longer exists leaves it empty without
// error. On error `message` is left empty.
Result<void> GetReceiveMsg(DbSession& db, const std::string& receiveID, ReceiveMsg& message);

// The same from rows read for a batch that holds the reception.
void BuildReceiveMsg(const BillRows& rows, const std::string& receiveID, ReceiveMsg& message);

}  // namespace orvik
