// Detached tasks: the wait a process does before it ends on purpose.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include "util/detached_task.h"
#include "util/status_board.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;

TEST(DetachedTasks, WaitingSeesRunningTasksEndOrGivesUp) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> finished = 0;
  for (int task = 0; task < 3; ++task) {
    RunDetached([released, &finished] {
      released.wait();
      ++finished;
    });
  }
  RunDetached([] { throw std::runtime_error("a failing task counts as ended too"); });

  EXPECT_FALSE(WaitForDetachedTasks(50ms));
  EXPECT_EQ(finished, 0);
  release.set_value();
  EXPECT_TRUE(WaitForDetachedTasks(60s));
  EXPECT_EQ(finished, 3);
  EXPECT_TRUE(WaitForDetachedTasks(0ms));
}

// An error logged by a task that a job started counts as that job's last error.
TEST(DetachedTasks, TasksWorkForTheJobOfTheirStarter) {
  std::promise<std::string> seen;
  {
    JobScope scope("update");
    RunDetached([&seen] {
      AgentStatus().ErrorLogged(CurrentJob(), "下载失败");
      seen.set_value(CurrentJob());
    });
  }
  EXPECT_EQ(CurrentJob(), "");
  auto job = seen.get_future();
  ASSERT_EQ(job.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(job.get(), "update");
  AgentStatus().ErrorLogged(CurrentJob(), "启动出错");

  const auto errors = AgentStatus().Snapshot()["jobErrors"];
  EXPECT_EQ(errors["update"]["error"], "下载失败");
  EXPECT_EQ(errors["other"]["error"], "启动出错");
  EXPECT_FALSE(errors["update"]["at"].get<std::string>().empty());
}

}  // namespace
}  // namespace orvik
