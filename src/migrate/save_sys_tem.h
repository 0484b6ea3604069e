#pragma once
// Publishes a newly reached software version: the system table's "Version" entry and the
// central server. Neither outcome is examined; callers start it as a task of its own.
#include <string>

#include "store/database.h"

namespace orvik {

void saveSysTem(DbSession& db, const std::string& version);

// saveSysTem on a detached task.
void StartSaveSysTem(DbSession& db, const std::string& version);

}  // namespace orvik
