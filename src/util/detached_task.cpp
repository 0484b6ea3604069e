#include "util/detached_task.h"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "util/status_board.h"

namespace orvik {
namespace {

struct RunningTasks {
  std::mutex mutex;
  std::condition_variable ended;
  int count = 0;
};

// Never destroyed: detached threads may still finish while static objects are being destroyed.
RunningTasks& Running() {
  static auto* running = new RunningTasks;
  return *running;
}

void CountEnded() {
  RunningTasks& running = Running();
  std::lock_guard lock(running.mutex);
  --running.count;
  running.ended.notify_all();
}

void RunCatchingAll(const std::function<void()>& task) noexcept {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "detached task failed: %s\n", e.what());
  } catch (...) {
    std::fputs("detached task failed\n", stderr);
  }
}

}  // namespace

void RunDetached(std::function<void()> task) {
  auto shared = std::make_shared<std::function<void()>>(std::move(task));
  {
    std::lock_guard lock(Running().mutex);
    ++Running().count;
  }
  try {
    std::thread([shared, run = CurrentJobRun()]() mutable {
      {
        // The task lets go of the run before it counts as ended, so that whoever waits for the
        // tasks finds their runs over.
        JobScope scope(std::move(run));
        RunCatchingAll(*shared);
      }
      CountEnded();
    }).detach();
  } catch (const std::system_error&) {
    CountEnded();
    // No thread to be had: doing the work late on this thread beats losing it.
    RunCatchingAll(*shared);
  }
}

bool WaitForDetachedTasks(std::chrono::milliseconds limit) {
  RunningTasks& running = Running();
  std::unique_lock lock(running.mutex);
  return running.ended.wait_for(lock, limit, [&] { return running.count == 0; });
}

}  // namespace orvik
