// The agent as a process from start to serving: the start-up entries in their order, and a
// second instance on the same shop refused without touching the central server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "agent_shop.h"
#include "central_methods.h"
#include "log_entries.h"

namespace orvik {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::FindEntry;
using test::LogEntries;

// Both tests start a real agent process and treat it as up once these four texts are all in its
// log. The first then checks the order of the log entries and reads the /logs page over HTTP. The
// second starts another agent on the same shop, expects it to exit with status 1, and checks that
// the first still serves. Greetings counts the Hello calls the central server recorded, which
// shows how many instances got as far as greeting it.
constexpr const char* kFamiliesStarted[] = {"----------日志定时任务已开启 耗时:", "----------同步定时任务已开启 耗时:",
                                            "----------软件更新任务已开启 耗时:", "----------定时检测执行任务开启 耗时:"};

// The texts may appear in any order; one missing text is enough to keep the caller polling.
bool FamiliesStarted(const std::string& log) {
  return std::all_of(std::begin(kFamiliesStarted), std::end(kFamiliesStarted),
                     [&](const char* text) { return log.find(text) != std::string::npos; });
}

size_t Greetings(central::CentralServer& central) {
  const auto calls = central.Calls();
  return std::count_if(calls.begin(), calls.end(), [](const auto& call) { return call.method == central::method::Hello; });
}

TEST(AgentStartup, ServesAfterTheStartUpEntriesInTheirOrder) {
  test::AgentShop shop;
  auto agent = shop.StartAgent();
  ASSERT_TRUE(test::WaitWhileRunning(agent, [&] { return FamiliesStarted(shop.Log()); }))
      << shop.Log() << agent.Stderr();

  const auto entries = LogEntries(shop.Log());
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].level, "info");
  EXPECT_EQ(entries[0].message, "==========客户端版本号：3.1.1");
  const int tenant = FindEntry(entries, "info", "==========租户：T088  店号：S001==========");
  const int migration = FindEntry(entries, "info", "初始化升级表成功： 当前程序版本：3.1.0");
  const int serving =
      FindEntry(entries, "info", "        ----------HTTP服务已启动 端口:127.0.0.1:" + std::to_string(shop.HttpPort()));
  // FindEntry gives a position in the log, or -1 when nothing matches. The chain therefore checks
  // presence as well as order: tenant must come after entry 0, the version line, and a missing
  // later entry would be -1 and fail against the one before it.
  EXPECT_GT(tenant, 0);
  EXPECT_GT(migration, tenant);
  EXPECT_GT(serving, migration);
  for (const auto& entry : entries) EXPECT_NE(entry.level, "fatal") << entry.message;

  auto page = shop.Get(agent, "/logs");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_THAT(page->body, StartsWith("Hello Tessal软件 同步日志 版本3.1.1 \n"));
  EXPECT_THAT(page->body, HasSubstr("\t        ----------HTTP服务已启动 端口:"));
  EXPECT_EQ(Greetings(shop.Central()), 1u);
  EXPECT_TRUE(agent.Running());
}

TEST(AgentStartup, SecondInstanceEndsWithStatusOneBeforeGreetingTheServer) {
  test::AgentShop shop;
  auto first = shop.StartAgent();
  ASSERT_TRUE(test::WaitWhileRunning(first, [&] { return FamiliesStarted(shop.Log()); })) << shop.Log();

  // Started only after the first instance is fully up, so it is clear which of the two must be
  // refused.
  auto second = shop.StartAgent();
  EXPECT_EQ(second.Wait(std::chrono::minutes(2)), 1);
  // Both instances write to the same shop log, so the second one's fatal entry is looked for
  // there.
  const auto entries = LogEntries(shop.Log());
  const auto fatal = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.level == "fatal"; });
  ASSERT_NE(fatal, entries.end()) << shop.Log();
  EXPECT_THAT(fatal->message, StartsWith("程序已经在本机运行，请勿重复运行！"));
  EXPECT_EQ(Greetings(shop.Central()), 1u) << "only the first instance greets the central server";

  // The refusal must not disturb the first instance, whose /logs page also shows the entry the
  // second one wrote.
  ASSERT_TRUE(first.Running());
  auto page = shop.Get(first, "/logs");
  ASSERT_TRUE(page);
  EXPECT_THAT(page->body, HasSubstr("程序已经在本机运行，请勿重复运行！"));
}

}  // namespace
}  // namespace orvik
