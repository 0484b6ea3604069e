// The busy counters of the jobs, their escalation and run generations, and the base-table
// job's check pass, with runs the tests supply and ticks the tests give.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <latch>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "jobs/base_table_job.h"
#include "jobs/guarded_job.h"
#include "jobs/operation_log_job.h"
#include "jobs/remote_task_job.h"
#include "log/logger.h"
#include "support/scratch_folder.h"
#include "support/wait_until.h"

namespace orvik {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class JobsTest : public ::testing::Test {
 protected:
  void SetUp() override { InitLogger(false); }

  // The message parts of today's log lines that contain `text`.
  std::vector<std::string> LogMessages(const std::string& text) const {
    std::ifstream in(GetLogFileFullPath());
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);) {
      if (line.find(text) != std::string::npos) found.push_back(line.substr(line.rfind('\t') + 1));
    }
    return found;
  }

  test::ScratchFolder folder_{test::ScratchFolder::Enter::Yes};
};

// Runs that hold until the test lets them end.
class HeldRun {
 public:
  void operator()() {
    started_.fetch_add(1);
    release_.wait();
  }
  void WaitStarted(int count = 1) {
    EXPECT_TRUE(test::WaitUntil([&] { return started_.load() >= count; })) << count << " runs did not start";
  }
  void Release() { release_.count_down(); }

 private:
  std::atomic<int> started_{0};
  std::latch release_{1};
};

TEST_F(JobsTest, BaseTableRunTakingThreeAndAHalfIntervalsGivesThreeBusyTicks) {
  HeldRun slow;
  int runs = 0;
  BaseTableJob job({.incremental =
                        [&] {
                          if (++runs == 1) slow();
                        },
                    .check = [] {}});
  auto first = std::async(std::launch::async, [&] { job.Tick(); });
  slow.WaitStarted();
  for (int tick = 0; tick < 3; ++tick) job.Tick();
  EXPECT_EQ(job.Times(), 4);
  slow.Release();
  first.get();
  EXPECT_EQ(job.Times(), 0);
  job.Tick();

  EXPECT_EQ(runs, 2);
  EXPECT_THAT(LogMessages("上次同步基础信息任务未完成"),
              ElementsAre("上次同步基础信息任务未完成，退出！2 状态：SHUTDOWN",
                          "上次同步基础信息任务未完成，退出！3 状态：SHUTDOWN",
                          "上次同步基础信息任务未完成，退出！4 状态：SHUTDOWN"));
}

TEST_F(JobsTest, CheckPassReplacesTheIncrementalOneEverySixtyFirstTickBusyTicksIncluded) {
  std::vector<int> checkTicks;
  int tick = 0;
  HeldRun slow;
  BaseTableJob job({.incremental =
                        [&] {
                          if (tick == 180) slow();
                        },
                    .check = [&] { checkTicks.push_back(tick); }});
  std::future<void> held;
  for (tick = 1; tick <= 190; ++tick) {
    if (tick == 180) {
      // Busy from tick 181 to 184: the run at 185 is the first one past the 183rd tick.
      held = std::async(std::launch::async, [&] { job.Tick(); });
      slow.WaitStarted();
      continue;
    }
    if (tick == 185) {
      slow.Release();
      held.get();
    }
    job.Tick();
  }
  EXPECT_THAT(checkTicks, ElementsAre(61, 122, 185));
  EXPECT_EQ(job.CheckTimes(), 5);
}

// The operation-log job's third busy tick supersedes the hung run: the hung run's late
// acknowledgement must not touch the batch the newer run claimed, nor the busy counter.
TEST_F(JobsTest, SupersededRunAcknowledgesNothingAndLeavesTheCounterToTheNewRun) {
  std::mutex mutex;
  std::vector<std::string> acknowledged;
  int renewals = 0;
  std::vector<std::shared_ptr<HeldRun>> held = {std::make_shared<HeldRun>(), std::make_shared<HeldRun>()};
  std::atomic<int> runs = 0;
  std::vector<bool> lateAckTaken;
  auto job = MakeOperationLogJob([&] { ++renewals; },
                                 [&](const RunToken& token) {
                                   const int run = runs++;
                                   const std::string batch = "batch " + std::to_string(run);
                                   (*held[run])();  // waiting for the server's "ok"
                                   bool taken = token.WhileCurrent([&] {
                                     std::lock_guard lock(mutex);
                                     acknowledged.push_back(batch);
                                   });
                                   std::lock_guard lock(mutex);
                                   lateAckTaken.push_back(taken);
                                 });

  auto hung = std::async(std::launch::async, [&] { job->Tick(); });
  held[0]->WaitStarted();
  job->Tick();
  job->Tick();
  EXPECT_EQ(renewals, 0);
  auto newer = std::async(std::launch::async, [&] { job->Tick(); });
  held[1]->WaitStarted();
  EXPECT_EQ(renewals, 1);
  EXPECT_EQ(job->Times(), 1);

  held[0]->Release();  // the hung run's "ok" arrives while the newer run is under way
  hung.get();
  EXPECT_EQ(job->Times(), 1);
  job->Tick();  // still busy: the newer run holds the job
  EXPECT_EQ(job->Times(), 2);

  held[1]->Release();
  newer.get();
  EXPECT_EQ(job->Times(), 0);
  EXPECT_THAT(acknowledged, ElementsAre("batch 1"));
  EXPECT_THAT(lateAckTaken, ElementsAre(false, true));
  // The third busy tick repeats the first within a minute: the log counts it instead.
  EXPECT_THAT(LogMessages("上次同步日志任务未完成"),
              ElementsAre("上次同步日志任务未完成，退出！2", "上次同步日志任务未完成，退出！3"));
}

// A second hung check gets busy ticks of its own instead of a new run on every later tick.
TEST_F(JobsTest, RemoteTaskJobRunsBesideAHungCheckOnceThenCountsAgain) {
  std::atomic<int> runs = 0;
  HeldRun hung;
  auto job = MakeRemoteTaskJob([&] {
    ++runs;
    hung();
  });
  std::vector<std::future<void>> ticks;
  for (int tick = 1; tick <= 7; ++tick) {
    ticks.push_back(std::async(std::launch::async, [&] { job->Tick(); }));
    if (tick == 1 || tick == 4 || tick == 7) {
      hung.WaitStarted((tick + 2) / 3);
    } else {
      ticks.back().get();
    }
  }
  EXPECT_EQ(runs, 3);
  EXPECT_THAT(LogMessages("检测任务未完成"),
              // Repeats within a minute are counted, not written again.
              ElementsAreArray({"检测任务未完成，退出！2", "检测任务未完成，退出！3"}));
  hung.Release();
  for (auto& tick : ticks)
    if (tick.valid()) tick.get();
  EXPECT_EQ(job->Times(), 0);
}

TEST_F(JobsTest, RunThatThrowsFreesItsJobForTheNextTick) {
  int runs = 0;
  GuardedJob job(2, {.busy = [](int) {}, .escalate = {}, .run = [&](const RunToken&) {
                       if (++runs == 1) throw std::runtime_error("lost connection");
                     }});
  EXPECT_THROW(job.Tick(), std::runtime_error);
  EXPECT_EQ(job.Times(), 0);
  job.Tick();
  EXPECT_EQ(runs, 2);
}

// A call the escalation cancels comes back at once: by then its run must already know it was
// superseded, or it would act as the job's current run.
TEST_F(JobsTest, AStuckRunIsSupersededBeforeItsCallsAreCancelled) {
  std::atomic<int> runs = 0;
  std::atomic<bool> callStarted = false;
  std::promise<bool> currentWhenCancelled;
  std::future<bool> cancelled = currentWhenCancelled.get_future();
  GuardedJob job(1,
                 {.busy = [](int) {},
                  .escalate = {},
                  .run =
                      [&](const RunToken& token) {
                        if (runs++ > 0) return;
                        const uint64_t call =
                            CurrentRun()->Add([&] { currentWhenCancelled.set_value(token.IsCurrent()); });
                        callStarted = true;
                        // The call, held until cancelled.
                        (void)cancelled.wait_for(test::kPatience);
                        CurrentRun()->Remove(call);
                      }},
                 std::chrono::milliseconds(0));  // stuck at once
  auto hung = std::async(std::launch::async, [&] { job.Tick(); });
  ASSERT_TRUE(test::WaitUntil([&] { return callStarted.load(); }));
  job.Tick();  // busy
  job.Tick();  // escalates
  ASSERT_EQ(hung.wait_for(test::kPatience), std::future_status::ready);
  ASSERT_EQ(cancelled.wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "the stuck run's call was not cancelled";
  EXPECT_FALSE(cancelled.get()) << "the cancelled run still counted as current";
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(job.Times(), 0);
}

TEST(RunToken, OutsideAJobIsAlwaysCurrent) {
  RunToken token;
  EXPECT_TRUE(token.IsCurrent());
  bool ran = false;
  EXPECT_TRUE(token.WhileCurrent([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace orvik

namespace orvik {
namespace {

// An escalation cuts a superseded run short only when it is stuck; once cut, every call it
// starts is cancelled at once, and a call that ends is forgotten.
TEST(RunCancellationTest, OnlyAStuckRunIsCancelledAndStaysSo) {
  auto run = std::make_shared<RunCancellation>();
  int cancelled = 0;
  const uint64_t held = run->Add([&] { ++cancelled; });
  const uint64_t ended = run->Add([&] { cancelled += 100; });
  run->Remove(ended);
  EXPECT_FALSE(run->CancelIfStalled(std::chrono::hours(1))) << "it got somewhere a moment ago";
  EXPECT_EQ(cancelled, 0);
  EXPECT_TRUE(run->CancelIfStalled(std::chrono::milliseconds(0)));
  EXPECT_TRUE(run->Cancelled());
  EXPECT_EQ(cancelled, 1);
  run->Add([&] { cancelled += 10; });
  EXPECT_EQ(cancelled, 11) << "a later call is cancelled as it starts";
  run->Remove(held);
  {
    RunScope scope(run);
    EXPECT_EQ(CurrentRun(), run);
  }
  EXPECT_EQ(CurrentRun(), nullptr);
}

}  // namespace
}  // namespace orvik
