#pragma once
// Start-up pruning of uploaded bills older than the shop's "InputDeleteCheckOutDays", with their
// receptions and credits.
#include <string>

#include "core/result.h"
#include "store/database.h"

namespace orvik {

// Receptions, then credits, then bills, each statement on its own; a failure stops the rest and
// what went before stays deleted. Only uploaded bills (state 1) are touched.
Result<void> ClearLocalCheckOut(DbSession& db, const std::string& shopID);

}  // namespace orvik
