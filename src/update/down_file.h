#pragma once
// One client package: downloaded into its folder with progress in the log, unpacked when it
// is a RAR archive (which must hold update.inf at its top), then saved.
#include "store/client_app_version.h"
#include "store/database.h"
#include "update/save_package.h"

namespace orvik {

// A package whose download could not even be started.
inline constexpr const char* kStartDownloadFailed = "开始下载更新包时出错";

// Failures are logged and alerted here (see SendPackageFailureNotice); nothing is returned.
void DownFile(Database& db, const ClientAppVersion& entry, const FuncCall& callback);

}  // namespace orvik
