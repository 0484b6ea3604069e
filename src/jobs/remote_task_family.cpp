#include <chrono>
#include <memory>
#include <string>

#include "config/settings.h"
#include "core/process_values.h"
#include "jobs/duration_text.h"
#include "jobs/job_families.h"
#include "jobs/register_job.h"
#include "jobs/remote_task.h"
#include "jobs/remote_task_job.h"
#include "log/logger.h"
#include "store/database.h"

namespace orvik {

void ExecClientTask(bool isDebug) {
  const auto start = std::chrono::steady_clock::now();
  auto run = [isDebug] { ExecTask(Db, isDebug, CurTenantCode, CurShopID, Config.Deployment.RestToken); };
  run();
  std::shared_ptr<GuardedJob> job = MakeRemoteTaskJob(run);
  RegisterJob(kRemoteTaskSchedule, isDebug, [job] { job->Tick(); });
  Logger.Info("----------定时检测执行任务开启 耗时:" + FormatDuration(std::chrono::steady_clock::now() - start));
}

}  // namespace orvik
