#pragma once
// What follows a saved package: a new KELVO server package sets off the schema update check.
#include "store/client_app_version.h"
#include "store/database.h"

namespace orvik {

// A FuncCall; runs the update check on the calling task.
void SaveCallBack(Database& db, const ClientAppVersion& row);

}  // namespace orvik
