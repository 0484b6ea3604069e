#pragma once
// A guarded job's run asks through its token whether it is still the job's current run. When
// a run hangs, the job's escalation tick starts a new run that supersedes it; the hung run may
// still come back later, and must then leave alone what belongs to the newer run (new rows to
// claim, the counters' answer, the busy counter).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "core/run_cancellation.h"

namespace orvik {

// The generation of a job's current run, shared by the job and the tokens of its runs.
struct RunGeneration {
  // Held only for the instant a run acts on its currency, and while a run is superseded; never
  // across a database or network call, so that a hung statement cannot stop the escalation.
  std::mutex mutex;
  std::atomic<uint64_t> current{0};
  std::shared_ptr<RunCancellation> running;  // the current run's calls; under the mutex
};

class RunToken {
 public:
  // A run outside any guarded job (a first run, a test): always current.
  RunToken() = default;
  RunToken(std::shared_ptr<RunGeneration> generation, uint64_t mine, std::shared_ptr<RunCancellation> calls = {})
      : generation_(std::move(generation)), mine_(mine), calls_(std::move(calls)) {}

  // The calls this run makes; cancelled when a newer run supersedes it. None outside a job.
  const std::shared_ptr<RunCancellation>& Calls() const { return calls_; }

  bool IsCurrent() const { return !generation_ || generation_->current.load() == mine_; }

  // Runs `act` only while this run is current; no newer run can start between the check and
  // the end of `act`, which must therefore be short and never wait. Returns whether it ran.
  template <class Act>
  bool WhileCurrent(Act&& act) const {
    if (!generation_) {
      std::forward<Act>(act)();
      return true;
    }
    std::lock_guard lock(generation_->mutex);
    if (generation_->current.load() != mine_) return false;
    std::forward<Act>(act)();
    return true;
  }

 private:
  std::shared_ptr<RunGeneration> generation_;
  uint64_t mine_ = 0;
  std::shared_ptr<RunCancellation> calls_;
};

}  // namespace orvik
