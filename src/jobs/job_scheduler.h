#pragma once
// The periodic job scheduler: jobs on "@every <duration>" schedules, each firing on a thread
// of its own that does not wait for the job's previous firing. One timer thread sleeps until
// the next firing is due.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/result.h"

namespace orvik {

// Where the scheduler reads the time. Tests drive one of their own.
class SchedulerClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~SchedulerClock() = default;
  // Monotonic, so that a wall clock set back or forward neither stalls nor bunches the jobs.
  virtual TimePoint Now() const = 0;
  // How far the local clock is past its last whole second: firings land on whole seconds.
  virtual std::chrono::nanoseconds PastWholeSecond() const = 0;
};

const SchedulerClock& SystemSchedulerClock();

class JobScheduler {
 public:
  using Job = std::function<void()>;

  explicit JobScheduler(const SchedulerClock& clock = SystemSchedulerClock()) : clock_(clock) {}
  ~JobScheduler();
  JobScheduler(const JobScheduler&) = delete;
  JobScheduler& operator=(const JobScheduler&) = delete;

  // Registers `job` for good. The first firing comes one interval after this call, on a whole
  // second; the interval is the duration rounded down to whole seconds, at least one second.
  Result<void> AddFunc(std::string_view schedule, Job job);

  // Starts the timer thread. Jobs added while it runs are taken on.
  void Start();
  // Stops the timer thread; firings already started run on.
  void Stop();

  // Starts every job due at the clock's present time, each on a thread of its own, and sets
  // its next firing. The timer thread calls this when it wakes; tests driving a clock call it.
  void RunDue();

 private:
  struct Entry {
    std::string schedule;
    std::chrono::nanoseconds interval;
    SchedulerClock::TimePoint next;
    std::shared_ptr<const Job> job;
  };

  SchedulerClock::TimePoint NextAfterNow(std::chrono::nanoseconds interval) const;
  void TimerLoop();

  const SchedulerClock& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
  bool stopping_ = false;
  std::thread timer_;
};

// The agent's one scheduler, created at start-up.
extern std::unique_ptr<JobScheduler> TaskCorn;

}  // namespace orvik
