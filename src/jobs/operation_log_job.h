#pragma once
// The operation-log job: uploads the operation log and exchanges the auto-number counters.
// A run still busy after two ticks is superseded on the third, with a new auto-id client.
#include <functional>
#include <memory>

#include "jobs/guarded_job.h"

namespace orvik {

inline constexpr int kOperationLogBusyTicksTolerated = 2;

std::unique_ptr<GuardedJob> MakeOperationLogJob(std::function<void()> renewAutoIdClient,
                                                std::function<void(const RunToken&)> run);

}  // namespace orvik
