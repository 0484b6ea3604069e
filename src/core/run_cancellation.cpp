#include "core/run_cancellation.h"

#include <utility>

namespace orvik {

namespace {

std::chrono::steady_clock::rep Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

RunCancellation::RunCancellation() : lastProgress_(Now()) {}

void RunCancellation::Progress() { lastProgress_.store(Now()); }

bool RunCancellation::CancelIfStalled(std::chrono::milliseconds limit) {
  const auto idle = std::chrono::steady_clock::duration(Now() - lastProgress_.load());
  if (idle < limit) return false;
  Cancel();
  return true;
}

uint64_t RunCancellation::Add(std::function<void()> cancel) {
  Progress();
  std::lock_guard lock(mutex_);
  if (cancelled_) cancel();
  const uint64_t id = next_++;
  calls_.emplace(id, std::move(cancel));
  return id;
}

void RunCancellation::Remove(uint64_t id) {
  std::lock_guard lock(mutex_);
  calls_.erase(id);
}

void RunCancellation::Cancel() {
  // Cancelling a call only marks it, so holding the lock meanwhile is short.
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  for (auto& [id, cancel] : calls_) cancel();
}

bool RunCancellation::Cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

std::shared_ptr<RunCancellation> CurrentRun() { return ThreadScoped<RunCancellation>::CurrentShared(); }

RunScope::RunScope(std::shared_ptr<RunCancellation> run) : scope_(std::move(run)) {}

}  // namespace orvik
