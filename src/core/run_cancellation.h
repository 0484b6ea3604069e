#pragma once
// The calls a job's run has under way, so that a run superseded by its job's escalation is cut
// short instead of left hanging: cancelling it cancels those calls and every call it starts
// afterwards. Calls find the run through the thread they are made on (RunScope), so that the
// procedures between the job and its calls need not pass it along; work the run hands to
// threads of its own (repairs, alerts) is not part of it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "core/thread_scoped.h"

namespace orvik {

// A superseded run is cut short only when it is stuck: none of its calls got anywhere for this
// long. A run still receiving a big table is left to finish.
inline constexpr std::chrono::milliseconds kRunStallLimit = std::chrono::minutes(5);

class RunCancellation {
 public:
  RunCancellation();

  // Registers how to cancel one call; a run cancelled already cancels it at once.
  uint64_t Add(std::function<void()> cancel);
  // The call ended. Waits for a cancel of it that is running, so the call may go after this.
  void Remove(uint64_t id);
  // One of the run's calls got somewhere: a message went or came.
  void Progress();
  // Cancels the run when its calls got nowhere for `limit`; returns whether it did.
  bool CancelIfStalled(std::chrono::milliseconds limit);
  void Cancel();
  bool Cancelled() const;

 private:
  std::atomic<std::chrono::steady_clock::rep> lastProgress_;
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  uint64_t next_ = 0;
  std::map<uint64_t, std::function<void()>> calls_;
};

// The run the calling thread works for; none outside a job's run.
std::shared_ptr<RunCancellation> CurrentRun();

// Makes `run` the current thread's run until the scope ends.
class RunScope {
 public:
  explicit RunScope(std::shared_ptr<RunCancellation> run);
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  ThreadScoped<RunCancellation> scope_;
};

}  // namespace orvik
