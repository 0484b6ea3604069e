#pragma once
// The remote-task job: fetches and runs the tasks queued for the shop. A check still busy after
// two ticks gets a second run beside it on the third, without an alert.
#include <functional>
#include <memory>

#include "jobs/guarded_job.h"

namespace orvik {

inline constexpr int kRemoteTaskBusyTicksTolerated = 2;

std::unique_ptr<GuardedJob> MakeRemoteTaskJob(std::function<void()> run);

}  // namespace orvik
