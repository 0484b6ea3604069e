// The orvik-rest program: start-up line, request record, alert relay, command line.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "rest/alert_relay.h"
#include "support/child_process.h"
#include "support/scratch_folder.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Launches the orvik-rest program, takes its port from the start-up line and sends it real HTTP
// requests, then reads the two files it writes. The record holds each request whatever its answer,
// and the alert file only the alert that was accepted. The other tests check the exit status: 1
// when the port cannot be had, 2 when the command line is refused.
std::vector<json> JsonLines(const fs::path& path) {
  std::vector<json> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

TEST(RestPeerProgram, RecordsEveryRequestAndKeepsEveryAlert) {
  test::ScratchFolder scratch;
  const fs::path dir = scratch.path();
  test::ChildProcess peer(ORVIK_REST_BINARY, {"--port", "0", "--record", (dir / "requests.jsonl").string(),
                                                 "--alerts", (dir / "alerts.jsonl").string()});
  std::optional<std::string> ready = peer.WaitForLine("listening on ");
  ASSERT_TRUE(ready.has_value());
  httplib::Client client("127.0.0.1", std::stoi(ready->substr(std::string("listening on ").size())));
  // One connection, so one server thread answers every request: each must still be recorded once.
  client.set_keep_alive(true);

  const std::string alert = R"({"chatID":"c1","content":"x <&> 中文"})";
  auto accepted = client.Post(rest::kAlertRelayPath, {{"Authorization", "tok"}}, alert, "application/json;charset=utf-8");
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200);
  EXPECT_EQ(json::parse(accepted->body)["code"], 0);

  auto refused = client.Post(rest::kAlertRelayPath, "not json", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);

  auto unknown = client.Get("/api/v1/no-such-route?tenantCode=T1&&shopID=S1");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);

  std::vector<json> requests = JsonLines(dir / "requests.jsonl");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["headers"]["Authorization"], "tok");
  EXPECT_EQ(requests[0]["body"], alert);
  EXPECT_EQ(requests[1]["body"], "not json");
  EXPECT_EQ(requests[2]["method"], "GET");
  EXPECT_EQ(requests[2]["path"], "/api/v1/no-such-route?tenantCode=T1&&shopID=S1");

  EXPECT_EQ(JsonLines(dir / "alerts.jsonl"), (std::vector<json>{{{"chatID", "c1"}, {"content", "x <&> 中文"}}}));
}

TEST(RestPeerProgram, APortInUseFailsTheStartAtOnce) {
  test::ChildProcess first(ORVIK_REST_BINARY, {"--port", "0"});
  std::optional<std::string> ready = first.WaitForLine("listening on ");
  ASSERT_TRUE(ready.has_value()) << first.Stderr();
  const std::string port = ready->substr(std::string("listening on ").size());

  test::ChildProcess second(ORVIK_REST_BINARY, {"--port", port});
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_EQ(second.Stderr(), "orvik-rest: cannot listen on 127.0.0.1:" + port + "\n");
  // The failed second start must not disturb the process that holds the port.
  EXPECT_TRUE(first.Running());
}

TEST(RestPeerProgram, RefusesABadCommandLine) {
  // A missing value, a value that is no number, a port above 65535 and an unknown option.
  const std::vector<std::vector<std::string>> badLines = {
      {"--port"}, {"--port", "x"}, {"--port", "70000"}, {"--verbose", "1"}};
  for (const auto& args : badLines) {
    test::ChildProcess peer(ORVIK_REST_BINARY, args);
    EXPECT_EQ(peer.Wait(), 2) << args[0];
  }
}

}  // namespace
}  // namespace orvik
