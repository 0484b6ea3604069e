// What the jobs record for the /status page: each job's runs with their last success and error,
// busy ticks that are no runs, errors standing for a normal state, and the hourly figures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>

#include "util/detached_task.h"
#include "util/status_board.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;

nlohmann::json JobOf(const std::string& job) { return AgentStatus().Snapshot()["jobs"][job]; }

TEST(StatusBoardRuns, ARunSucceedsUnlessItOrATaskItStartedLoggedAnError) {
  { JobScope run("boardJobA"); }
  auto job = JobOf("boardJobA");
  ASSERT_TRUE(job.contains("lastSuccess")) << job;
  EXPECT_EQ(job["running"], 0);
  EXPECT_FALSE(job.contains("lastError"));

  // The error comes from a task the run started, after the run's own thread left it.
  std::promise<void> release;
  std::promise<void> done;
  {
    JobScope run("boardJobB");
    RunDetached([&release, &done] {
      release.get_future().wait();
      RecordErrorEntry("下载失败");
      done.set_value();
    });
  }
  job = JobOf("boardJobB");
  EXPECT_EQ(job["running"], 1) << "the run lasts as long as its task";
  EXPECT_TRUE(job.contains("lastRun"));
  release.set_value();
  ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(WaitForDetachedTasks(10s));
  job = JobOf("boardJobB");
  EXPECT_EQ(job["running"], 0);
  EXPECT_EQ(job["lastError"]["error"], "下载失败");
  EXPECT_FALSE(job.contains("lastSuccess")) << job;
  EXPECT_EQ(AgentStatus().Snapshot()["jobErrors"]["boardJobB"]["error"], "下载失败");
}

TEST(StatusBoardRuns, BusyTicksAreNoRunsAndNormalStatesNoErrors) {
  { JobScope run("boardJobC"); }
  const auto firstRun = JobOf("boardJobC")["lastRun"];
  {
    JobScope run("boardJobC");
    SkipCurrentRun();
    RecordErrorEntry("上次任务未完成");
  }
  auto job = JobOf("boardJobC");
  EXPECT_EQ(job["lastRun"]["at"], firstRun["at"]) << job;
  EXPECT_EQ(job["running"], 0);
  {
    JobScope run("boardJobD");
    NormalStateEntries usual;
    RecordErrorEntry("当前没有需要更新的脚本信息");
  }
  job = JobOf("boardJobD");
  EXPECT_FALSE(job.contains("lastError")) << job;
  EXPECT_TRUE(job.contains("lastSuccess")) << job;
}

TEST(StatusBoardHours, TheLastDayHourByHourWithThisHourLast) {
  const auto before = AgentStatus().Snapshot()["hours"].back();
  AgentStatus().BillsUploaded(3);
  AgentStatus().RowsDownloaded(120);
  RecordErrorEntry("启动出错");
  const auto hours = AgentStatus().Snapshot()["hours"];
  ASSERT_EQ(hours.size(), 24u);
  const auto now = hours.back();
  EXPECT_EQ(now["billsUploaded"].get<int64_t>() - before["billsUploaded"].get<int64_t>(), 3);
  EXPECT_EQ(now["rowsDownloaded"].get<int64_t>() - before["rowsDownloaded"].get<int64_t>(), 120);
  EXPECT_EQ(now["errors"].get<int64_t>() - before["errors"].get<int64_t>(), 1);
  // std::regex: GoogleTest's own on Windows knows no character classes
  EXPECT_TRUE(std::regex_match(now["hour"].get<std::string>(), std::regex("[0-2][0-9]:00"))) << now["hour"];
  // A day later this hour has left the picture.
  const auto later = AgentStatus().Snapshot(std::chrono::system_clock::now() + 24h)["hours"];
  for (const auto& hour : later) EXPECT_EQ(hour["billsUploaded"], 0) << hour;
}

TEST(StatusBoardStore, AFailedReadKeepsTheLastFiguresAndAReadInFlightShowsItsWait) {
  AgentStatus().StoreRead(nlohmann::json{{"bills", {{"waiting", 2}}}});
  AgentStatus().StoreReadStarted();
  AgentStatus().StoreRead(Fail("连接超时"));
  AgentStatus().StoreReadStarted();
  const auto store = AgentStatus().Snapshot(std::chrono::system_clock::now() + 30s)["store"];
  EXPECT_EQ(store["ok"], false);
  EXPECT_EQ(store["error"], "连接超时");
  EXPECT_EQ(store["sample"]["bills"]["waiting"], 2);
  EXPECT_GE(store["waitingSince"]["ageSeconds"].get<int64_t>(), 30);
}

}  // namespace
}  // namespace orvik
