#pragma once
// The update check: the offered KELVO server version against the ledger. A newer version gets
// its scripts downloaded (or, without scripts, is recorded at once); an older one is recorded
// at once when it is the LAST version reached without scripts, otherwise left to KELVO's
// migration request.
#include <string>

#include "download_sql.h"
#include "store/database.h"
#include "store/gorp_version.h"

namespace orvik {

// Takes the migration lock; the tasks it starts take it themselves.
void UpdateSQLVerion(Database& db);

// The ledger moves to the range's end version: LAST = the old CUR, no BEF.
void noMigrateAutoUp(Database& db, const GorpVersion& current, const DownloadSQL& range);

// The ledger moves back to the LAST row, which becomes CUR with no scripts.
void noMigrateAutoDown(Database& db, const GorpVersion& last, const std::string& currentVersion);

}  // namespace orvik
