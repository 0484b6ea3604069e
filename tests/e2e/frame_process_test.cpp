// The agent as a process in an empty shop folder: its log file, its HTTP interface, and the
// refusal of a second instance.
#include <httplib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/child_process.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::FreeLoopbackPort;
using testing::ScratchDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string TodayLogName() {
  std::time_t now = std::time(nullptr);
  char buf[32];
  std::strftime(buf, sizeof buf, "log%Y%m%d.log", std::localtime(&now));
  return buf;
}

// The shop folder: the agent's own folder inside it, config.json with a free HTTP port.
struct ShopFolder {
  ScratchDir root;
  fs::path agentDir = root.path() / "orvik";
  int port = FreeLoopbackPort();

  ShopFolder() {
    fs::create_directories(agentDir);
    std::ofstream(agentDir / "config.json")
        << R"({"SyncConfig":{"Server":"127.0.0.1:1","HTTPPort":"127.0.0.1:)" << port << R"("}})";
  }

  ChildProcess Start() const {
    return ChildProcess(ORVIK_BINARY, {}, {.workingDir = agentDir, .extraEnv = {}});
  }

  // Waits until the agent answers on its port (start-up is not instantaneous).
  httplib::Result Get(const std::string& path) const {
    httplib::Client client("127.0.0.1", port);
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (auto res = client.Get(path)) return res;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return client.Get(path);
  }
};

TEST(AgentProcess, WritesTheDaysLogAndServesLogsAndFiles) {
  ShopFolder shop;
  auto agent = shop.Start();
  auto page = shop.Get("/logs");
  ASSERT_TRUE(page) << agent.Stderr();
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->body, StartsWith("Hello Tessal软件 同步日志 版本3.1.1 \n"));
  EXPECT_THAT(page->body, HasSubstr("==========客户端版本号：3.1.1"));

  std::string log = ReadFile(shop.agentDir / "synclogs" / TodayLogName());
  std::regex firstLine(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d{4}\tinfo\t[^\t/]+/[^\t/]+:\d+\t==========客户端版本号：3\.1\.1\n)");
  EXPECT_TRUE(std::regex_search(log, firstLine)) << log;
  EXPECT_THAT(log, HasSubstr("\t        ----------HTTP服务已启动 端口:127.0.0.1:" + std::to_string(shop.port) + "\n"));

  fs::create_directories(shop.agentDir / "file");
  std::ofstream(shop.agentDir / "file" / "hello.txt") << "package";
  auto file = shop.Get("/file/hello.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->body, "package");
  auto listing = shop.Get("/file/");
  ASSERT_TRUE(listing);
  EXPECT_THAT(listing->body, HasSubstr("hello.txt"));
  EXPECT_EQ(shop.Get("/elsewhere")->status, 404);
}

TEST(AgentProcess, SecondInstanceOnTheSamePortEndsWithStatusOne) {
  ShopFolder shop;
  auto first = shop.Start();
  ASSERT_TRUE(shop.Get("/logs"));

  auto second = shop.Start();
  auto status = second.Wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  EXPECT_TRUE(first.Running());
  std::string log = ReadFile(shop.agentDir / "synclogs" / TodayLogName());
  EXPECT_THAT(log, HasSubstr("\tfatal\t"));
  EXPECT_THAT(log, HasSubstr("程序已经在本机运行，请勿重复运行！"));
}

TEST(AgentProcess, BadCommandLineEndsWithStatusTwo) {
  ShopFolder shop;
  for (const char* arg : {"-h", "-nonsense"}) {
    ChildProcess agent(ORVIK_BINARY, {arg}, {.workingDir = shop.agentDir, .extraEnv = {}});
    EXPECT_EQ(agent.Wait(), 2) << arg;
    EXPECT_THAT(agent.Stderr(), HasSubstr("isDebug"));
  }
}

}  // namespace
}  // namespace orvik
