#pragma once
// A rotation of the version ledger: rows of some kinds deleted and new rows saved, all in one
// transaction, so that the ledger never shows half of it.
#include <initializer_list>
#include <vector>

#include "core/result.h"
#include "store/database.h"
#include "store/gorp_version.h"

namespace orvik {

// Through `transaction`: deletes the rows of `dropKinds`, saves `rows` in order, commits. After a
// failed save the transaction is rolled back and the rollback's error wins over the save's.
Result<void> RotateLedger(DbTransaction& transaction, std::initializer_list<const char*> dropKinds,
                          const std::vector<GorpVersion>& rows);

}  // namespace orvik
