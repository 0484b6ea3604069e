/*
 * Wires the caller's two functions into a guarded job: a busy tick only logs its count, and an
 * escalating tick calls the renewal, ignoring the count, before the new run starts.
 */
#include "jobs/operation_log_job.h"

#include <fmt/format.h>

#include "log/logger.h"

namespace orvik {

std::unique_ptr<GuardedJob> MakeOperationLogJob(std::function<void()> renewAutoIdClient,
                                                std::function<void(const RunToken&)> run) {
  return std::make_unique<GuardedJob>(
      kOperationLogBusyTicksTolerated,
      GuardedJob::Actions{
          .busy = [](int count) { Logger.Info(fmt::format("上次同步日志任务未完成，退出！{}", count)); },
          .escalate = [renew = std::move(renewAutoIdClient)](int) { renew(); },
          .run = std::move(run)});
}

}  // namespace orvik
