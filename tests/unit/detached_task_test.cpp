// Detached tasks: the wait a process does before it ends on purpose.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

#include "util/detached_task.h"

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

}  // namespace
}  // namespace orvik
