// Processes started by tests end with the test, even when the test is killed outright.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <string>

#include "support/child_process.h"
#include "support/wait_until.h"

namespace orvik::test {
namespace {

TEST(ChildProcessTest, AKilledTestTakesItsEmulatorWithIt) {
  // The emulator orphaned below comes to this process instead of to init, so it can be reaped.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  ChildProcess holder(ORVIK_EMULATOR_HOLDER, {});
  const std::string prefix = "emulator pid ";
  auto line = holder.WaitForLine(prefix);
  ASSERT_TRUE(line) << holder.Stderr();
  const pid_t emulator = std::stoi(line->substr(prefix.size()));

  kill(holder.Pid(), SIGKILL);  // the process alone, as a time-out kills a test
  EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
  int raw = 0;
  const bool gone = WaitUntil([&] { return waitpid(emulator, &raw, WNOHANG) == emulator; });
  if (!gone) {
    kill(emulator, SIGKILL);
    waitpid(emulator, &raw, 0);
  }
  EXPECT_TRUE(gone) << "the emulator outlived the process that started it";
}

}  // namespace
}  // namespace orvik::test
