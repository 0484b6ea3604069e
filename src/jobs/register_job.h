#pragma once
// Adds a family's job to TaskCorn on its normal or debug schedule.
#include "jobs/job_scheduler.h"
#include "jobs/job_schedules.h"

namespace orvik {

void RegisterJob(const JobSchedule& schedule, bool isDebug, JobScheduler::Job tick);

}  // namespace orvik
