/*
 * Fires registered jobs at fixed intervals from one timer thread. AddFunc turns a schedule text
 * into an entry with its next due time, TimerLoop sleeps until the earliest of these, and RunDue
 * starts the due jobs on detached threads and moves their times on. The entries and the stop flag
 * are shared under mutex_, and changed_ wakes the timer thread when either changes.
 */
#include "jobs/job_scheduler.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "jobs/duration_text.h"
#include "util/detached_task.h"

namespace orvik {

std::unique_ptr<JobScheduler> TaskCorn;

namespace {

constexpr std::string_view kEveryPrefix = "@every ";

class SystemClock : public SchedulerClock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::nanoseconds PastWholeSecond() const override {
    // Local time differs from UTC by whole minutes, so the second boundaries are the same.
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    // The remainder of a whole second: 12.3 s since the epoch gives 300,000,000 ns.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch % std::chrono::seconds(1));
  }
};

// A failure escaping a job must not take the process down with it.
void RunCatching(const std::string& schedule, const JobScheduler::Job& job) {
  try {
    job();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scheduled job \"%s\" failed: %s\n", schedule.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "scheduled job \"%s\" failed\n", schedule.c_str());
  }
}

}  // namespace

const SchedulerClock& SystemSchedulerClock() {
  // Schedulers keep only a reference to their clock, so it must outlive them; a local static is
  // built once, even under concurrent first calls.
  static const SystemClock clock;
  return clock;
}

JobScheduler::~JobScheduler() { Stop(); }

Result<void> JobScheduler::AddFunc(std::string_view schedule, Job job) {
  if (!schedule.starts_with(kEveryPrefix)) return Fail("unsupported schedule \"" + std::string(schedule) + "\"");
  auto duration = ParseDuration(schedule.substr(kEveryPrefix.size()));
  if (!duration) return Fail(duration.error());
  // "1500ms" becomes 1 s, and "200ms" rounds down to 0 and is raised to 1 s. An interval of 0
  // would leave the entry due at once after each firing and keep the timer thread spinning.
  auto interval = std::max<std::chrono::nanoseconds>(std::chrono::floor<std::chrono::seconds>(*duration),
                                                     std::chrono::seconds(1));
  {
    std::lock_guard lock(mutex_);
    entries_.push_back({std::string(schedule), interval, NextAfterNow(interval),
                        std::make_shared<const Job>(std::move(job))});
  }
  changed_.notify_all();
  return {};
}

void JobScheduler::Start() {
  std::lock_guard lock(mutex_);
  // A second call while the timer thread exists does nothing. After a Stop that joined the thread,
  // the scheduler can be started again.
  if (timer_.joinable()) return;
  stopping_ = false;
  timer_ = std::thread([this] { TimerLoop(); });
}

void JobScheduler::Stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so that the timer thread cannot miss the change between testing the
    // flag and going to sleep.
    stopping_ = true;
  }
  changed_.notify_all();
  if (timer_.joinable() && timer_.get_id() != std::this_thread::get_id()) timer_.join();
}

void JobScheduler::RunDue() {
  std::vector<std::pair<std::string, std::shared_ptr<const Job>>> due;
  {
    std::lock_guard lock(mutex_);
    const auto now = clock_.Now();
    for (Entry& entry : entries_) {
      if (entry.next > now) continue;
      // Each firing shares ownership of its job, so it does not depend on entries_, which may
      // reallocate once the lock is released.
      due.emplace_back(entry.schedule, entry.job);
      // Counted from now and not from the time missed: after a long delay a job fires once instead
      // of catching up on every skipped firing.
      entry.next = NextAfterNow(entry.interval);
    }
  }
  for (auto& [schedule, job] : due) {
    RunDetached([schedule, job] { RunCatching(schedule, *job); });
  }
}

SchedulerClock::TimePoint JobScheduler::NextAfterNow(std::chrono::nanoseconds interval) const {
  // With a 10 s interval, a call at 12.3 s gives 22 s, which is 9.7 s ahead. The part taken off is
  // below one second and the interval is at least one, so the result lies after now.
  return clock_.Now() + interval - clock_.PastWholeSecond();
}

void JobScheduler::TimerLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (entries_.empty()) {
      changed_.wait(lock);
    } else {
      auto earliest = std::min_element(entries_.begin(), entries_.end(),
                                       [](const Entry& a, const Entry& b) { return a.next < b.next; })->next;
      const auto wait = earliest - clock_.Now();
      if (wait > std::chrono::nanoseconds(0)) {
        // Woken early by a new job or by Stop; either way the next round looks again.
        changed_.wait_for(lock, wait);
        continue;
      }
    }
    // The wait for a first entry may have been ended by Stop. If it ended for another reason,
    // RunDue simply starts whatever is due, possibly nothing.
    if (stopping_) break;
    // RunDue locks mutex_ itself, and a std::mutex must not be locked twice by the same thread.
    lock.unlock();
    RunDue();
    lock.lock();
  }
}

}  // namespace orvik
