#include "jobs/remote_task_job.h"

#include <fmt/format.h>

#include "log/logger.h"

namespace orvik {

std::unique_ptr<GuardedJob> MakeRemoteTaskJob(std::function<void()> run) {
  return std::make_unique<GuardedJob>(
      kRemoteTaskBusyTicksTolerated,
      GuardedJob::Actions{.busy = [](int count) { Logger.Info(fmt::format("检测任务未完成，退出！{}", count)); },
                          .escalate = {},
                          .run = [run = std::move(run)](const RunToken&) { run(); }});
}

}  // namespace orvik
