#pragma once
// The migration KELVO asks for: the downloaded pending scripts applied (upgrade) or the last
// upgrade's scripts reverted (downgrade), with the ledger rotated to match.
#include <string>

#include "core/result.h"
#include "store/database.h"
#include "store/gorp_version.h"

namespace orvik {

// Brings the schema to the offered KELVO server version. Takes the migration lock.
Result<void> Migrate(Database& db);

// Upgrade when a BEF row exists, else downgrade to the LAST row; `current` is the CUR row.
Result<void> saveMigrate(Database& db, const GorpVersion& current, const std::string& target);

// Runs the scripts of "./db-migrate/sqls" up (after emptying the record table) or down.
Result<void> migrateRun(Database& db, bool down);

}  // namespace orvik
