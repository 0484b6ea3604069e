// The scheduler's own mechanics with a clock the test drives, and its timer thread on the real one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "jobs/duration_text.h"
#include "jobs/job_scheduler.h"
#include "support/scratch_folder.h"
#include "support/wait_until.h"
#include "util/detached_task.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// The size picks the unit: under a second a single unit with a fraction, from one second on hours,
// minutes and seconds, with lower units kept even at zero (10min gives 10m0s). The smallest
// duration has no positive counterpart in 64 bits, so its case would break a formatter that simply
// negates first.
TEST(DurationText, FormatsLikeTheScheduleTexts) {
  const std::pair<nanoseconds, const char*> cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {1100ns, "1.1µs"},
      {350250us, "350.25ms"},
      {999999999ns, "999.999999ms"},
      {1s, "1s"},
      {62500ms, "1m2.5s"},
      {10min, "10m0s"},
      {2h, "2h0m0s"},
      {3661s + 1ns, "1h1m1.000000001s"},
      {-1500ms, "-1.5s"},
      {nanoseconds::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& [duration, text] : cases) EXPECT_EQ(FormatDuration(duration), text) << duration.count();
}

TEST(DurationText, ParsesSchedulesAndRefusesWhatIsNotADuration) {
  // A third of an hour written to twenty digits is 1199999999999.99... ns and must come out as
  // 1199999999999, not rounded up to 20 minutes. A bare "0" is the one number here accepted
  // without a unit.
  const std::pair<const char*, nanoseconds> valid[] = {
      {"2m", 2min}, {"10s", 10s}, {"30m", 30min}, {"1h30m", 90min}, {"1.5s", 1500ms},
      {"350ms", 350ms}, {"2us", 2us}, {"2µs", 2us}, {"0", 0ns}, {"-1s", -1s}, {".5m", 30s},
      // Fractions rounded down exactly, however many digits; the largest duration still fits.
      {"0.33333333333333333333h", 1199999999999ns}, {"1.0000000019999s", 1000000001ns},
      {"2562047h47m16.854775807s", nanoseconds::max()},
  };
  for (const auto& [text, duration] : valid) {
    auto parsed = ParseDuration(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, duration) << text;
  }
  // The long text is one nanosecond more than the largest duration, so it must be refused rather
  // than wrap round.
  for (const char* text : {"", "10", "1x", "s", "1.s5", "99999999999h", "2562047h47m16.854775808s", "1 s", "-"}) {
    auto parsed = ParseDuration(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message, std::string("invalid duration \"") + text + "\"");
  }
}

// A clock moved by hand; the local clock starts `pastWholeSecond` into a second.
class ManualClock : public SchedulerClock {
 public:
  explicit ManualClock(nanoseconds pastWholeSecond) : start_(pastWholeSecond) {}
  TimePoint Now() const override { return TimePoint(elapsed_.load()); }
  // With a start of 300 ms and 9700 ms elapsed this gives 10 s % 1 s = 0, a whole second.
  nanoseconds PastWholeSecond() const override { return (start_ + elapsed_.load()) % nanoseconds(1s); }
  // A load followed by a store, not one atomic step, so only one thread at a time may advance the
  // clock; other threads may read it meanwhile.
  void Advance(nanoseconds by) { elapsed_ = elapsed_.load() + by; }

 private:
  nanoseconds start_;
  std::atomic<nanoseconds> elapsed_{0ns};
};

// Firings run on detached threads: a test whose firings use its own objects waits for them
// all to end before those objects go.
bool FiringsEnded() { return WaitForDetachedTasks(test::kPatience); }

// Firings counted as they start, waitable.
class FiringCount {
 public:
  // Counting under the mutex keeps a waiter from missing the change between its check and its
  // sleep.
  void Add() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  // True once at least `count` firings have started, false when patience runs out. A test that
  // needs an exact number also checks Now().
  bool WaitFor(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, test::kPatience, [&] { return count_ >= count; });
  }
  int Now() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Registered 300 ms into a second, the job counts from the start of that second: it is due after
// 9700 ms, then again at 19700 ms.
TEST(JobScheduler, FirstFiringComesOneIntervalLaterOnAWholeSecond) {
  ManualClock clock(300ms);
  JobScheduler scheduler(clock);
  FiringCount fired;
  ASSERT_TRUE(scheduler.AddFunc("@every 10s", [&] { fired.Add(); }));

  clock.Advance(9699ms);
  scheduler.RunDue();
  clock.Advance(1ms);  // 10 s after the last whole second before registration
  scheduler.RunDue();
  EXPECT_TRUE(fired.WaitFor(1));
  clock.Advance(9999ms);
  scheduler.RunDue();
  EXPECT_EQ(fired.Now(), 1);
  clock.Advance(1ms);
  scheduler.RunDue();
  EXPECT_TRUE(fired.WaitFor(2));
  EXPECT_EQ(fired.Now(), 2);
  EXPECT_TRUE(FiringsEnded());
}

// Fractions of a second are cut (2500 ms runs every 2 s) and anything shorter is raised to one
// second.
TEST(JobScheduler, IntervalsAreWholeSecondsOfAtLeastOne) {
  const std::pair<const char*, nanoseconds> cases[] = {{"@every 2500ms", 2s}, {"@every 100ms", 1s}, {"@every 2m", 2min}};
  for (const auto& [schedule, interval] : cases) {
    ManualClock clock(0ns);
    JobScheduler scheduler(clock);
    FiringCount fired;
    ASSERT_TRUE(scheduler.AddFunc(schedule, [&] { fired.Add(); }));
    clock.Advance(interval - 1ns);
    scheduler.RunDue();
    clock.Advance(1ns);
    scheduler.RunDue();
    EXPECT_TRUE(fired.WaitFor(1)) << schedule;
    EXPECT_EQ(fired.Now(), 1) << schedule;
    // `fired` belongs to this pass of the loop, so its firings must end before the next pass.
    EXPECT_TRUE(FiringsEnded());
  }
}

TEST(JobScheduler, RefusesSchedulesOtherThanEvery) {
  JobScheduler scheduler;
  for (const char* schedule : {"*/5 * * * *", "@every", "@every 10", "@hourly"}) {
    EXPECT_FALSE(scheduler.AddFunc(schedule, [] {})) << schedule;
  }
}

// Each run blocks on the latch. A scheduler that skipped busy jobs would stay at one start, and
// one that ran jobs inside RunDue would never return from it.
TEST(JobScheduler, FiringDoesNotWaitForThePreviousOne) {
  ManualClock clock(0ns);
  JobScheduler scheduler(clock);
  std::latch release(1);
  FiringCount started;
  ASSERT_TRUE(scheduler.AddFunc("@every 1s", [&] {
    started.Add();
    release.wait();
  }));
  for (int tick = 0; tick < 3; ++tick) {
    clock.Advance(1s);
    scheduler.RunDue();
  }
  EXPECT_TRUE(started.WaitFor(3));  // three firings under way at once
  release.count_down();
  EXPECT_TRUE(FiringsEnded());
}

// Reads what the process writes to standard error while the object lives.
class StderrFile {
 public:
  StderrFile() : path_(folder_.path() / "stderr.txt") {
    std::fflush(stderr);
    saved_ = dup(2);
    FILE* file = std::fopen(path_.string().c_str(), "w");
    dup2(fileno(file), 2);
    std::fclose(file);
  }
  ~StderrFile() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }
  std::string Text() const {
    std::fflush(stderr);
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  // Declared before `path_`, whose initial value is built from it.
  test::ScratchFolder folder_;
  std::filesystem::path path_;
  int saved_ = -1;
};

TEST(JobScheduler, FailureEscapingARunIsWrittenToStandardErrorAndJobsGoOn) {
  ManualClock clock(0ns);
  JobScheduler scheduler(clock);
  FiringCount failing;
  FiringCount other;
  ASSERT_TRUE(scheduler.AddFunc("@every 1s", [&] {
    failing.Add();
    throw std::runtime_error("table T_ROOM vanished");
  }));
  ASSERT_TRUE(scheduler.AddFunc("@every 1s", [&] { other.Add(); }));

  StderrFile errors;
  // The second tick shows that a job which threw stays scheduled, and that its neighbour is not
  // held back.
  for (int tick = 1; tick <= 2; ++tick) {
    clock.Advance(1s);
    scheduler.RunDue();
    EXPECT_TRUE(failing.WaitFor(tick));
    EXPECT_TRUE(other.WaitFor(tick));
  }
  ASSERT_TRUE(FiringsEnded());  // a firing writes its failure before it ends
  const std::string expected = "scheduled job \"@every 1s\" failed: table T_ROOM vanished\n";
  EXPECT_EQ(errors.Text(), expected + expected);
}

// The timer thread starts with nothing due for an hour, so the new job fires in time only if
// adding it cuts that sleep short.
TEST(JobScheduler, TimerThreadTakesOnJobsAddedWhileItSleeps) {
  JobScheduler scheduler;
  ASSERT_TRUE(scheduler.AddFunc("@every 1h", [] { FAIL() << "not due within the test"; }));
  scheduler.Start();
  FiringCount fired;
  ASSERT_TRUE(scheduler.AddFunc("@every 1s", [&] { fired.Add(); }));
  EXPECT_TRUE(fired.WaitFor(2));
  // Stopped before the wait below, so that no further firing can start and use `fired` after it is
  // gone.
  scheduler.Stop();
  EXPECT_TRUE(FiringsEnded());
}

}  // namespace
}  // namespace orvik
