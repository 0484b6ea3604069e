#include <chrono>
#include <string>

#include "config/settings.h"
#include "core/process_values.h"
#include "jobs/duration_text.h"
#include "jobs/job_families.h"
#include "jobs/register_job.h"
#include "log/logger.h"
#include "migrate/update_sql_version.h"
#include "store/database.h"
#include "update/down_update_files.h"
#include "util/detached_task.h"

namespace orvik {

namespace {

// No busy counter: a download still running when the next tick comes runs on beside the new one.
void CheckForUpdates(bool isDebug) {
  RunDetached([isDebug] { DownUpdateFiles(Db, isDebug, CurTenantCode, Config.Deployment.RestToken); });
  RunDetached([] { UpdateSQLVerion(Db); });
}

}  // namespace

void UpdateFirstCheckAndAddTask(bool isDebug) {
  const auto start = std::chrono::steady_clock::now();
  CheckForUpdates(isDebug);
  RegisterJob(kUpdateSchedule, isDebug, [isDebug] { CheckForUpdates(isDebug); });
  Logger.Info("----------软件更新任务已开启 耗时:" + FormatDuration(std::chrono::steady_clock::now() - start));
}

}  // namespace orvik
