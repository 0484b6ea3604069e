#pragma once
// One client package: downloaded into its folder with progress in the log, unpacked when it
// is a RAR archive (which must hold update.inf at its top), then saved on a task of its own.
#include "store/client_app_version.h"
#include "store/database.h"
#include "update/save_package.h"

namespace orvik {

// Failures are logged and alerted here; nothing is returned. A package whose download still
// runs (or is still being unpacked or saved) is skipped.
void DownFile(Database& db, const ClientAppVersion& entry, const FuncCall& callback);

}  // namespace orvik
