#include "jobs/register_job.h"

#include <string>

#include "log/logger.h"
#include "util/status_board.h"

namespace orvik {

void RegisterJob(const JobSchedule& schedule, bool isDebug, JobScheduler::Job tick) {
  // Errors logged during a firing count as the job's last error.
  auto named = [job = std::string(schedule.job), tick = std::move(tick)] {
    JobScope scope(job);
    tick();
  };
  if (auto added = TaskCorn->AddFunc(schedule.For(isDebug), std::move(named)); !added) {
    Logger.Error("添加定时任务失败: " + added.error().message);
  }
}

}  // namespace orvik
