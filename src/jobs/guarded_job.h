#pragma once
// A job kept from piling up on itself by its busy counter: a tick that finds the previous run
// still busy only reports it, and the tick after the tolerated busy ticks escalates: it cancels
// the hung run when it is stuck and starts a new run beside it.
#include <chrono>
#include <functional>

#include "core/run_token.h"
#include "jobs/job_guard.h"

namespace orvik {

class GuardedJob {
 public:
  struct Actions {
    std::function<void(int count)> busy;      // gets the counter after the busy tick
    std::function<void(int count)> escalate;  // gets the counter found; runs before the new run
    std::function<void(const RunToken&)> run;
  };

  GuardedJob(int toleratedBusyTicks, Actions actions, std::chrono::milliseconds stallLimit = kRunStallLimit)
      : guard_(toleratedBusyTicks, stallLimit), actions_(std::move(actions)) {}

  // One firing of the job.
  void Tick();

  int Times() const { return guard_.Times(); }

 private:
  JobGuard guard_;
  Actions actions_;
};

}  // namespace orvik
