#include "jobs/register_job.h"

#include "log/logger.h"

namespace orvik {

void RegisterJob(const JobSchedule& schedule, bool isDebug, JobScheduler::Job tick) {
  if (auto added = TaskCorn->AddFunc(schedule.For(isDebug), std::move(tick)); !added) {
    Logger.Error("添加定时任务失败: " + added.error().message);
  }
}

}  // namespace orvik
