#pragma once
// Start-up preparation of the migration machinery: a CUR ledger row, the script folders and
// the record table of applied scripts. Every failure is fatal.
#include "store/database.h"

namespace orvik {

// The debug mode as the migration side sees it (the loopback REST base); set at start-up.
extern bool DebugMigrate;

void Initialization(Database& db);

}  // namespace orvik
