/*
 * Checks what BindHttpPort tells the user when it cannot listen on an address. A real agent server
 * and a plain HTTP server each hold a port, and a further LocalHttpServer then tries to bind to
 * both addresses and to a malformed one. The error carries a flag for an agent already running and
 * a text that says what to do.
 */
#include "app/http_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <string>
#include <thread>

#include "support/scratch_folder.h"

namespace orvik {
namespace {

using ::testing::StartsWith;

// Serves in the background until the end of the test.
class Serving {
 public:
  explicit Serving(std::function<void()> serve, std::function<void()> stop)
      : stop_(std::move(stop)), thread_(std::move(serve)) {}
  ~Serving() {
    // Stopping comes first, because join would otherwise wait for a serve loop that does not end.
    stop_();
    thread_.join();
  }

 private:
  // Members are initialised in this order, so the stop function is in place before the thread
  // starts.
  std::function<void()> stop_;
  std::thread thread_;
};

// The stop text names what holds the port: a second agent keeps the old text, anything else
// gets the port and the setting to change.
TEST(BindHttpPort, SaysWhatHoldsThePortAndWhatToFix) {
  test::ScratchFolder folder{test::ScratchFolder::Enter::Yes};
  LocalHttpServer agent;
  // Port 0 lets the system choose a free port, and Port() then tells which one it was.
  ASSERT_TRUE(agent.Bind("127.0.0.1:0"));
  // Declared after the server, so it is destroyed first and the thread has ended before the server
  // goes away.
  Serving agentServing([&] { (void)agent.Serve(); }, [&] { agent.Stop(); });
  const std::string agentAddress = "127.0.0.1:" + std::to_string(agent.Port());

  httplib::Server other;
  // Answering HTTP on /logs is not enough to be taken for an agent.
  other.Get("/logs", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
  const int otherPort = other.bind_to_any_port("127.0.0.1");
  ASSERT_GT(otherPort, 0);
  Serving otherServing([&] { other.listen_after_bind(); }, [&] { other.stop(); });
  const std::string otherAddress = "127.0.0.1:" + std::to_string(otherPort);

  struct Case {
    std::string address;
    bool agentRunning;
    std::string textStart;
  };
  // Only the start is compared, since what follows the last colon is the reason for the failed
  // bind.
  const Case cases[] = {
      {agentAddress, true, "程序已经在本机运行，请勿重复运行！listen tcp " + agentAddress + ": "},
      {otherAddress, false,
       "本地HTTP端口 " + otherAddress +
           " 无法使用（可能被其他程序占用），请关闭占用它的程序，或在 config.json 的 SyncConfig.HTTPPort 换一个端口: "
           "listen tcp " + otherAddress + ": "},
      {"1357", false,
       "本地HTTP地址无效，请把 config.json 的 SyncConfig.HTTPPort 写成 \":端口\" 或 \"主机:端口\"（例如 \":1357\"）: "
       "address 1357: missing port in address"},
  };
  for (const Case& c : cases) {
    LocalHttpServer second;
    auto bound = BindHttpPort(second, c.address);
    ASSERT_FALSE(bound) << c.address;
    EXPECT_EQ(bound.error().agentRunning, c.agentRunning) << c.address;
    EXPECT_THAT(bound.error().text, StartsWith(c.textStart));
  }
  LocalHttpServer free;
  EXPECT_TRUE(BindHttpPort(free, "127.0.0.1:0"));
}

}  // namespace
}  // namespace orvik
