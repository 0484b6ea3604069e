#include "jobs/job_guard.h"

#include <mutex>

namespace orvik {

JobGuard::Tick JobGuard::Enter() {
  int found = times_.load();
  while (true) {
    if (found >= 1 && found <= tolerated_) {
      if (times_.compare_exchange_weak(found, found + 1)) return {Tick::Kind::Busy, found + 1, {}};
      continue;
    }
    if (found == 0) {
      if (times_.compare_exchange_weak(found, 1)) {
        std::lock_guard lock(generation_->mutex);
        return {Tick::Kind::Run, 0, NewRun()};
      }
      continue;
    }
    // Superseding waits only for the instant in which a run acts on its currency.
    std::lock_guard lock(generation_->mutex);
    if (times_.compare_exchange_strong(found, 1)) {
      // Superseded first: a cancelled call comes back at once, and its run must then know it
      // is no longer current.
      std::shared_ptr<RunCancellation> superseded = generation_->running;
      RunToken token = NewRun();
      // A stuck run is cut short, not left blocking a thread for good.
      if (superseded) superseded->CancelIfStalled(stallLimit_);
      return {Tick::Kind::Escalate, found, std::move(token)};
    }
  }
}

void JobGuard::Leave(const RunToken& token) {
  token.WhileCurrent([&] { times_.store(0); });
}

RunToken JobGuard::NewRun() {
  auto calls = std::make_shared<RunCancellation>();
  generation_->running = calls;
  return RunToken(generation_, generation_->current.fetch_add(1) + 1, std::move(calls));
}

}  // namespace orvik
