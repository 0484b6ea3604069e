#pragma once
// The busy counter of a guarded job: 0 while no run is under way, 1 while one runs, and one
// higher on each tick that finds the run still busy. The tick after the tolerated busy ticks
// escalates: it starts a new run that supersedes the hung one.
#include <atomic>
#include <chrono>
#include <memory>

#include "core/run_token.h"

namespace orvik {

class JobGuard {
 public:
  // An escalation cancels the superseded run when its calls got nowhere for `stallLimit`.
  explicit JobGuard(int toleratedBusyTicks, std::chrono::milliseconds stallLimit = kRunStallLimit)
      : tolerated_(toleratedBusyTicks), stallLimit_(stallLimit) {}

  struct Tick {
    enum class Kind { Run, Busy, Escalate };
    Kind kind;
    // Busy: the counter after this tick (n + 1). Escalate: the counter found (tolerated + 1).
    int count;
    // Run and Escalate: the new run's token.
    RunToken token;
  };

  // Decides one tick. A Run or Escalate tick leaves the counter at 1 for the new run.
  Tick Enter();
  // The end of a run: the counter goes back to 0, unless a newer run superseded this one.
  void Leave(const RunToken& token);

  int Times() const { return times_.load(); }

 private:
  // With the generation's mutex held.
  RunToken NewRun();

  const int tolerated_;
  const std::chrono::milliseconds stallLimit_;
  std::atomic<int> times_{0};
  std::shared_ptr<RunGeneration> generation_ = std::make_shared<RunGeneration>();
};

}  // namespace orvik
