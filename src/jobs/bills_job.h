#pragma once
// The bills job: settled bills, then open receptions, up to the server. A run that still hangs
// after the tolerated busy ticks is superseded, and the channel is re-opened for the new run.
#include <functional>
#include <memory>

#include "jobs/guarded_job.h"

namespace orvik {

inline constexpr int kBillsBusyTicksTolerated = 14;

std::unique_ptr<GuardedJob> MakeBillsJob(std::function<void(const RunToken&)> run);

// Adds the bills job, uploading with the current service client, to TaskCorn.
void AddBillsJob(bool isDebug);

}  // namespace orvik
