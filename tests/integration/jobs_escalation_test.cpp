// Escalation of hung runs against the real peers: the alert through the REST peer's relay, and
// the bills job's channel reset against the central server over TLS on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "central_methods.h"
#include "central_server.h"
#include "config/settings.h"
#include "core/process_values.h"
#include "fixtures/shop_database.h"
#include "jobs/base_table_job.h"
#include "jobs/bills_job.h"
#include "log/logger.h"
#include "rest/alert_inbox.h"
#include "rest/alert_relay.h"
#include "rest/rest_peer.h"
#include "rpc/rpc_conn.h"
#include "store/database.h"
#include "store/single_value.h"
#include "support/central_channel.h"
#include "support/scratch_folder.h"
#include "support/wait_until.h"
#include "sync/checkout_upload.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
namespace method = central::method;
using nlohmann::json;
using ::testing::ElementsAreArray;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Checks what a job does when a run hangs: ticks that find it busy are logged and counted, until
// one tick raises an alert and starts a fresh run beside the stuck one. Each test follows the same
// path: hold the first run on a second thread, wait until it is really held, tick up to the limit,
// then compare the alert, the log and the fate of both runs. The fixture puts a relay, a central
// server and an open channel behind process-wide state (Config, RPCConn, SyncBaseTablePb), which
// SetUp fills anew for each test.
class JobsEscalationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLogger(false);
    relay_ = std::make_unique<rest::RestPeer>(folder_.path() / "relay-record.jsonl");
    rest::AddAlertRelay(*relay_, inbox_);
    // Port 0 lets the system pick a free port, so the relay must be bound before its URL can be
    // built below.
    const int relayPort = relay_->Bind(0).value();
    relay_->Start();

    Config.Deployment = DeploymentSettings{};
    Config.Deployment.AlertRelayURL = "http://127.0.0.1:" + std::to_string(relayPort) + rest::kAlertRelayPath;
    Config.Deployment.AlertChatID = "ops-chat";
    CurTenantCode = "T001";
    CurShopID = "S01";
    SetClientShortName("Lotus");
    central_ = test::StartCentralAndOpenChannel();
    ASSERT_TRUE(central_);
    SyncBaseTablePb.store(std::make_shared<SynBaseTableClient>(RPCConn.load()));
  }

  void TearDown() override {
    // The client goes before the channel it was made on, and the channel before the server at its
    // other end.
    SyncBaseTablePb.store(nullptr);
    test::CloseChannel();
    central_->Stop();
  }

  std::vector<std::string> LogMessages(const std::string& text) const {
    std::ifstream in(GetLogFileFullPath());
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);) {
      // Keeps what follows the last tab. In a line without a tab rfind gives npos, and npos + 1
      // wraps to 0, so the whole line is kept.
      if (line.find(text) != std::string::npos) found.push_back(line.substr(line.rfind('\t') + 1));
    }
    return found;
  }

  // The alerts the relay recorded, as the relay's own request record holds them.
  std::vector<json> RecordedAlerts() const {
    std::vector<json> alerts;
    std::ifstream in(folder_.path() / "relay-record.jsonl");
    // Two parses are needed: a record line is JSON whose body field is a string, and that string
    // is the alert's own JSON.
    for (std::string line; std::getline(in, line);)
      alerts.push_back(json::parse(json::parse(line)["body"].get<std::string>()));
    return alerts;
  }

  // The order of these members matters because destruction runs backwards: relay_ goes before
  // inbox_, to which it delivers, and before folder_, which holds its record file.
  test::ScratchFolder folder_{test::ScratchFolder::Enter::Yes};
  rest::AlertInbox inbox_{fs::path()};
  std::unique_ptr<rest::RestPeer> relay_;
  std::unique_ptr<central::CentralServer> central_;
};

std::vector<std::string> BusyMessages(const std::string& text, int from, int to, const std::string& state) {
  std::vector<std::string> messages;
  for (int count = from; count <= to; ++count) messages.push_back(text + std::to_string(count) + " 状态：" + state);
  return messages;
}

TEST_F(JobsEscalationTest, BaseTableJobAlertsAndRunsAnewAfterNineteenBusyTicks) {
  std::latch release(1);
  std::atomic<int> runs = 0;
  BaseTableJob job({.incremental =
                        [&] {
                          // Only the first run waits on the latch. The run that the escalation
                          // starts counts 2 and returns at once.
                          if (++runs == 1) release.wait();
                        },
                    .check = [] {}});
  auto hung = std::async(std::launch::async, [&] { job.Tick(); });
  // Without this wait a tick of the loop could start the first run itself, and the test's thread
  // would block on a latch that it alone releases.
  ASSERT_TRUE(test::WaitUntil([&] { return runs > 0; }));
  for (int tick = 0; tick < 19; ++tick) job.Tick();
  EXPECT_TRUE(inbox_.All().empty());
  job.Tick();  // the 20th tick since the hung run began

  EXPECT_EQ(runs, 2);
  EXPECT_EQ(job.Times(), 0);
  const json expected = {{"chatID", "ops-chat"},
                         {"content", "连续20次重试同步基础信息，租户：LotusT001 分店:S01 状态：IDLE"}};
  EXPECT_EQ(inbox_.WaitFor(1), std::vector<json>{expected});
  EXPECT_EQ(RecordedAlerts(), std::vector<json>{expected});
  // The hung run took number 1, so the nineteen ticks of the loop report 2 to 20, and the
  // escalating tick adds no message of this kind.
  EXPECT_THAT(LogMessages("上次同步基础信息任务未完成"),
              ElementsAreArray(BusyMessages("上次同步基础信息任务未完成，退出！", 2, 20, "IDLE")));

  // The late return of the superseded run must leave the count alone, hence the second look at
  // Times().
  release.count_down();
  hung.get();
  EXPECT_EQ(job.Times(), 0);
}

// The run the escalation supersedes is cancelled when stuck, not abandoned: its held stream fails
// at once and its thread comes back, while the new run's calls go on.
TEST_F(JobsEscalationTest, BaseTableEscalationCancelsTheHungRunsStream) {
  std::atomic<int> streams = 0;
  central_->Script().SetHandler(method::SyncToClient, [&](const central::ReceivedCall&) {
    central::ScriptedReply reply;
    // The increment comes first, so just the first stream is held open and the one opened after
    // the escalation ends normally.
    reply.hangAfterRows = ++streams == 1;  // held open far beyond every tick of the test
    return reply;
  });
  std::mutex mutex;
  std::vector<std::string> outcomes;
  BaseTableJob job({.incremental =
                        [&] {
                          auto stream = SyncBaseTablePb.load()->SyncToClient({});
                          for (synpb::BaseSqlMsg message; stream.Read(&message);) {
                          }
                          auto ended = stream.Finish();
                          // The superseded run and the new one may end at the same moment on two
                          // threads, so the list needs the lock and the check below accepts either
                          // order.
                          std::lock_guard lock(mutex);
                          outcomes.push_back(ended ? "ended" : ended.error().message);
                        },
                    .check = [] {}},
                   std::chrono::milliseconds(0));  // stuck at once, for the test's sake
  auto hung = std::async(std::launch::async, [&] { job.Tick(); });
  ASSERT_TRUE(test::WaitUntil([&] { return streams > 0; }));
  for (int tick = 0; tick < 20; ++tick) job.Tick();  // the 20th escalates

  ASSERT_EQ(hung.wait_for(test::kPatience), std::future_status::ready) << "the hung run came back";
  EXPECT_EQ(streams, 2);
  EXPECT_THAT(outcomes, UnorderedElementsAre("rpc error: code = Canceled desc = the run hung and was superseded", "ended"));
  EXPECT_EQ(job.Times(), 0);
}

TEST_F(JobsEscalationTest, BillsJobResetsTheChannelAndTheNewClientWorksWhileTheHungCallFails) {
  std::latch hungCallArrived(1);
  std::atomic<int> checkOutCalls = 0;
  central_->Script().SetHandler(method::SyncCheckOutToServer, [&](const central::ReceivedCall&) {
    central::ScriptedReply reply;
    // The first call is delayed and later ones are answered at once. The latch starts at 1 and may
    // not be counted down past zero, so this branch must be taken once.
    if (checkOutCalls++ == 0) {
      reply.delay = std::chrono::hours(1);  // far beyond every tick of the test
      hungCallArrived.count_down();
    } else {
      reply.message = "ok";
    }
    return reply;
  });
  std::mutex mutex;
  std::vector<std::pair<std::string, bool>> outcomes;  // reply or error, and whether the run was current
  auto job = MakeBillsJob([&](const RunToken& token) {
    // The client is loaded anew in each run: the first run keeps the one whose channel gets
    // closed, while the run after the reset picks up its replacement.
    auto bills = SyncBaseTablePb.load()->SyncCheckOutToServer();
    bills.Write({});
    auto reply = bills.Finish();
    std::lock_guard lock(mutex);
    outcomes.emplace_back(reply ? reply->message() : reply.error().message, token.IsCurrent());
  });
  const auto oldChannel = RPCConn.load();
  const auto oldClient = SyncBaseTablePb.load();

  auto hung = std::async(std::launch::async, [&] { job->Tick(); });
  ASSERT_TRUE(test::WaitUntil([&] { return hungCallArrived.try_wait(); }));
  for (int tick = 0; tick < 14; ++tick) job->Tick();
  job->Tick();  // the 15th tick since the hung run began
  // Returns long before the scripted hour is over, because closing the old channel fails the call
  // that waits on it.
  hung.get();

  EXPECT_NE(RPCConn.load(), oldChannel);
  EXPECT_NE(SyncBaseTablePb.load(), oldClient);
  EXPECT_EQ(oldChannel->StateName(), "SHUTDOWN");
  EXPECT_THAT(outcomes, UnorderedElementsAre(
                            Pair("rpc error: code = Canceled desc = grpc: the client connection is closing", false),
                            Pair("ok", true)));
  EXPECT_EQ(job->Times(), 0);
  EXPECT_EQ(inbox_.WaitFor(1).at(0),
            (json{{"chatID", "ops-chat"}, {"content", "连续15次重试同步帐单，租户：LotusT001 分店:S01 状态：READY"}}));
  EXPECT_THAT(LogMessages("上次同步结账信息任务未完成"),
              ElementsAreArray(BusyMessages("上次同步结账信息任务未完成，退出！", 2, 15, "READY")));
}

// The shop database, with the first statement that marks bills uploaded held in the server the
// way a lock of the till would hold it.
class HeldAcknowledgement : public DbSession {
 public:
  explicit HeldAcknowledgement(Database& real) : real_(real) {}

  // Whether the held statement has come back (at the pool's statement time-out).
  bool Released() const { return released_; }

 protected:
  Result<int64_t> ExecExpanded(std::string_view sql, const DbArgs& args) override {
    // The text is tested first, so other statements do not use up the hold; exchange then gives
    // true to one caller only, even when two runs arrive together.
    if (sql.find("F_ISCHECKED=1") == std::string_view::npos || !holdNext_.exchange(false)) {
      return real_.Exec(sql, args);
    }
    // The 30 seconds of delay outlast the 25-second statement time-out set in the test, so the
    // held run does not get as far as the statement behind the delay.
    auto result = real_.Exec("WAITFOR DELAY '00:00:30'; " + std::string(sql), args);
    released_ = true;
    return result;
  }
  Result<void> QueryExpanded(std::string_view sql, const DbArgs& args, const DbRowVisitor& visit) override {
    return real_.Query(sql, args, visit);
  }

 private:
  Database& real_;
  std::atomic<bool> holdNext_{true};
  std::atomic<bool> released_{false};
};

TEST_F(JobsEscalationTest, HungStatementNeitherStopsTheEscalationNorPilesUpTicks) {
  test::EmulatorProcess emulator(test::ShopDatabaseOptions(
      "INSERT INTO T_CHECKOUT (F_ID, F_SHOPID, F_DATETIME, F_ISCHECKED) VALUES ('B1', 'S01', GETDATE(), 0)"));
  Database shop;
  ASSERT_TRUE(shop.Open(emulator.ConnectionString(), PoolLimits{.statementTimeout = std::chrono::seconds(25)}));
  HeldAcknowledgement held(shop);
  central::ScriptedReply ok;
  ok.message = "ok";
  central_->Script().Set(method::SyncCheckOutToServer, ok);
  std::atomic<int> runs = 0;
  auto job = MakeBillsJob([&](const RunToken& token) {
    ++runs;
    (void)SyncCheckOutToServer(held, *SyncBaseTablePb.load(), token);
  });

  // Every tick on a thread of its own, as the scheduler runs them.
  std::vector<std::future<void>> ticks;
  ticks.push_back(std::async(std::launch::async, [&] { job->Tick(); }));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The trace shows that the statement has reached the server; ticking before that would escalate
  // over a run that is not hung yet.
  auto heldInServer = [&] {
    for (const auto& line : emulator.TraceLines())
      if (line.find("WAITFOR DELAY") != std::string::npos) return true;
    return false;
  };
  while (!heldInServer() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(heldInServer()) << "the first run reached its acknowledgement";
  for (int tick = 0; tick < 15; ++tick) ticks.push_back(std::async(std::launch::async, [&] { job->Tick(); }));

  // The escalation alerts although the first run's statement still hangs.
  EXPECT_EQ(inbox_.WaitFor(1).at(0),
            (json{{"chatID", "ops-chat"}, {"content", "连续15次重试同步帐单，租户：LotusT001 分店:S01 状态：READY"}}));
  EXPECT_FALSE(held.Released()) << "the escalation did not wait for the hung statement";
  int unfinished = 0;
  // Starts at 1, since ticks[0] carries the hung run and is waited for on its own below.
  for (size_t i = 1; i < ticks.size(); ++i) {
    if (ticks[i].wait_for(std::chrono::seconds(20)) != std::future_status::ready) ++unfinished;
  }
  EXPECT_EQ(unfinished, 0) << "no tick waits on the hung run";
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(ticks[0].wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the hung statement ends at its time-out";
  EXPECT_EQ(job->Times(), 0);
  // A failed query shows as -1, apart from 0 for a bill still waiting. The held run's statement
  // ended in a time-out, so the 1 comes from the second run.
  EXPECT_EQ(QueryInt64OrZero(shop, "select F_ISCHECKED from T_CHECKOUT where F_ID = 'B1'").value_or(-1), 1)
      << "the new run delivered the bill";
}

}  // namespace
}  // namespace orvik
