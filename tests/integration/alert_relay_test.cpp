// Alerts sent to the real REST peer's relay on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "config/settings.h"
#include "net/send_alert.h"
#include "net/send_msg_to_work_wx.h"
#include "rest/alert_inbox.h"
#include "rest/alert_relay.h"
#include "rest/rest_peer.h"
#include "support/scratch_folder.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the senders against a REST peer started afresh for each test. The inbox holds the alerts as
// the relay took them in; the record file holds the requests with their headers and raw body, one
// JSON object a line. folder_ must stay declared before recordFile_, which is built from its path.
class AlertRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = std::make_unique<rest::RestPeer>(recordFile_);
    rest::AddAlertRelay(*peer_, inbox_);
    // Port 0 lets the system pick a free port, so RelayURL is usable only after this line.
    port_ = peer_->Bind(0).value();
    peer_->Start();
  }
  void TearDown() override {
    peer_.reset();
  }

  std::string RelayURL() const {
    return "http://127.0.0.1:" + std::to_string(port_) + rest::kAlertRelayPath;
  }
  std::vector<json> Records() const {
    std::vector<json> lines;
    std::ifstream in(recordFile_);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }

  test::ScratchFolder folder_;
  fs::path recordFile_ = folder_.path() / "relay-record.jsonl";
  rest::AlertInbox inbox_{fs::path()};
  std::unique_ptr<rest::RestPeer> peer_;
  int port_ = 0;
};

TEST_F(AlertRelayTest, DeliversTextAndHeadersUnchanged) {
  const std::string text = "同步错误 <table> & \"T_ROOM\" 'x'\n\t\\ 中文";
  // 475 characters, to show that a long token is not cut. It is expected back exactly as given,
  // with no scheme word before it.
  const std::string token = std::string(471, 'T') + ".eyJ";
  ASSERT_TRUE(SendMsgToWorkWx("chat-1", text, RelayURL(), token).has_value());

  std::vector<json> alerts = inbox_.All();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], (json{{"chatID", "chat-1"}, {"content", text}}));

  std::vector<json> records = Records();
  ASSERT_EQ(records.size(), 1u);
  const json& request = records[0];
  EXPECT_EQ(request["method"], "POST");
  EXPECT_EQ(request["path"], rest::kAlertRelayPath);
  EXPECT_EQ(request["headers"]["Content-Type"], "application/json;charset=utf-8");
  EXPECT_EQ(request["headers"]["Authorization"], token);
  // An Expect header would have the client wait for an interim reply before it sends the body.
  EXPECT_FALSE(request["headers"].contains("Expect"));
  const std::string body = request["body"];
  EXPECT_TRUE(body.starts_with("{\"chatID\":")) << body;
  // Key order is checked on the raw body, because comparing parsed objects ignores it.
  EXPECT_LT(body.find("\"chatID\""), body.find("\"content\""));
}

TEST_F(AlertRelayTest, InvalidUtf8StillArrives) {
  // 0xFF occurs in no valid UTF-8 text. It arrives as U+FFFD, whose bytes are EF BF BD, and the
  // rest of the text is kept.
  ASSERT_TRUE(SendMsgToWorkWx("chat-1", "bad \xFF byte", RelayURL(), "t").has_value());
  EXPECT_EQ(inbox_.All().at(0)["content"], "bad \xEF\xBF\xBD byte");
}

// A failing statement of 1.5 MiB went out whole, twice; the chat takes 2048 bytes.
TEST_F(AlertRelayTest, ALongTextArrivesWithItsHeadAndTail) {
  const std::string text = "tenant :浴场T088-S001  修复语句 ：insert into T_ROOM values('" + std::string(1536 * 1024, 'x') +
                           "') 执行错误 :违反了 PRIMARY KEY 约束";
  ASSERT_TRUE(SendMsgToWorkWx("chat-1", text, RelayURL(), "t").has_value());
  const std::string content = inbox_.All().at(0)["content"];
  // The limit counts bytes, not characters: 1572864 filler bytes go in and at most 2048 come out,
  // with the database's reason at the end of the text still among them.
  EXPECT_LE(content.size(), 2048u);
  EXPECT_TRUE(content.starts_with("tenant :浴场T088-S001  修复语句 ：insert into T_ROOM")) << content;
  EXPECT_TRUE(content.ends_with("执行错误 :违反了 PRIMARY KEY 约束")) << content;
  EXPECT_NE(content.find("字节）……"), std::string::npos) << content;
}

TEST_F(AlertRelayTest, UnreachableRelayIsAnError) {
  const std::string url = RelayURL();
  peer_.reset();  // nobody listens on the port any more
  Result<void> sent = SendMsgToWorkWx("chat-1", "text", url, "t");
  ASSERT_FALSE(sent.has_value());
  EXPECT_FALSE(sent.error().message.empty());
}

TEST_F(AlertRelayTest, ErrorStatusIsNotExamined) {
  // The relay was added for another path. A send succeeds once the peer has replied, whatever the
  // status, and the record proves that the request got there.
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/no-such-path";
  EXPECT_TRUE(SendMsgToWorkWx("chat-1", "text", url, "t").has_value());
  EXPECT_EQ(Records().at(0)["path"], "/no-such-path");
}

TEST_F(AlertRelayTest, AlertsAndNoticesGoToTheirChatsOfTheDeploymentSettings) {
  Config.Deployment.AlertRelayURL = RelayURL();
  Config.Deployment.RestToken = "deployment-token";
  Config.Deployment.AlertChatID = "ops";
  Config.Deployment.NoticeChatID = "news";
  SendAlert("任务失败");
  SendNotice("升级成功");
  // The alert and the notice may arrive in either order. Both carry the same token, so checking
  // the first record serves for whichever came first.
  std::vector<json> alerts = inbox_.WaitFor(2);
  EXPECT_THAT(alerts, ::testing::UnorderedElementsAre(json{{"chatID", "ops"}, {"content", "任务失败"}},
                                                    json{{"chatID", "news"}, {"content", "升级成功"}}));
  EXPECT_EQ(Records().at(0)["headers"]["Authorization"], "deployment-token");
}

}  // namespace
}  // namespace orvik
