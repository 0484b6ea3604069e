// The agent as a process: the start-up greeting decides whether it runs, and the four job
// families report their start with the time it took.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "central_methods.h"
#include "agent_shop.h"

namespace orvik {
namespace {

using ::testing::HasSubstr;

// The server holds the Hello call open, so it is the agent's own deadline that ends it and the log
// names DeadlineExceeded. The script must be in place before the agent starts, because the
// greeting is sent at start-up.
TEST(JobsProcess, GreetingWithoutAnswerEndsTheProcessWithStatusOne) {
  test::AgentShop shop;
  central::ScriptedReply silence;
  silence.hang = true;
  shop.Central().Script().Set(central::method::Hello, silence);

  auto agent = shop.StartAgent();
  EXPECT_EQ(agent.Wait(), 1);
  const std::string log = shop.Log();
  EXPECT_THAT(log, HasSubstr("\tfatal\t"));
  EXPECT_THAT(log, HasSubstr("\t启动同步超时或失败: rpc error: code = DeadlineExceeded desc = Deadline Exceeded"));
  // The other families start beside the greeting, so their calls may come first.
  const auto calls = shop.Central().Calls();
  auto greeting = std::find_if(calls.begin(), calls.end(),
                               [](const auto& call) { return call.method == central::method::Hello; });
  ASSERT_NE(greeting, calls.end());
  EXPECT_EQ(greeting->messages.at(0), nlohmann::json({{"name", "启动同步"}}));
}

TEST(JobsProcess, FamiliesReportTheirStartWithTheTimeTaken) {
  test::AgentShop shop;
  auto agent = shop.StartAgent();
  const std::vector<std::string> started = {"----------日志定时任务已开启 耗时:", "----------同步定时任务已开启 耗时:",
                                            "----------软件更新任务已开启 耗时:", "----------定时检测执行任务开启 耗时:"};
  auto allStarted = [&](const std::string& log) {
    for (const auto& text : started)
      if (log.find(text) == std::string::npos) return false;
    return true;
  };
  // The condition rereads the log each time it is evaluated, so lines written since the last look
  // are seen.
  ASSERT_TRUE(test::WaitWhileRunning(agent, [&] { return allStarted(shop.Log()); })) << shop.Log() << agent.Stderr();
  const std::string log = shop.Log();
  // Accepts a single unit such as 1.5ms or 350µs, or minutes with seconds such as 2m3.5s or
  // 1h0m2s; hours without minutes do not match.
  const std::regex duration(R"(\d+(\.\d+)?(ns|µs|ms|s)|(\d+h)?\d+m\d+(\.\d+)?s)");
  for (const auto& text : started) {
    const size_t at = log.find(text);
    // The time is what stands between the text and the end of its line; on a last line without a
    // newline, substr stops at the end of the log.
    const std::string elapsed = log.substr(at + text.size(), log.find('\n', at) - at - text.size());
    EXPECT_TRUE(std::regex_match(elapsed, duration)) << text << elapsed;
  }
  EXPECT_THAT(log, HasSubstr("        ----------HTTP服务已启动 端口:"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("\tfatal\t")));
  agent.Kill();
}

}  // namespace
}  // namespace orvik
