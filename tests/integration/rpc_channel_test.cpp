// The RPC channel against a real central server over TLS on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "central_methods.h"
#include "central_server.h"
#include "config/settings.h"
#include "core/process_values.h"
#include "net/connect_time.h"
#include "rpc/auto_id_client.h"
#include "rpc/rpc_conn.h"
#include "rpc/syn_base_table_client.h"
#include "rpc/update_log_client.h"
#include "support/central_channel.h"
#include "support/test_certs.h"
#include "support/wait_until.h"

namespace orvik {
namespace {

namespace method = central::method;
using central::ScriptedReply;
using test::GetTestCerts;

// Runs the base-table, auto-id and update-log clients against an in-process server whose answers
// are scripted per method, then compares what the client returned with what the server recorded. A
// test scripts its replies first, builds clients from the channel now in RPCConn, and calls Finish
// on a stream to get its result or error. Config, CurTenantCode, CurShopID, RPCConn and
// SyncBaseTablePb are shared by the whole process, so tests here must not overlap, and a changed
// value lasts until something sets it again.
constexpr auto kGreetingDeadline = std::chrono::seconds(3);

ScriptedReply Reply(std::string message) {
  ScriptedReply reply;
  reply.message = std::move(message);
  return reply;
}

// Each test gets its own server and channel. A test that needs another certificate, or no server
// at all, drops server_ itself and goes on from there.
class RpcChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { StartServer(GetTestCerts().syncCert, GetTestCerts().syncKey); }

  // Runs before server_ is destroyed, so the channel closes while a server the test kept is still
  // up.
  void TearDown() override { test::CloseChannel(); }

  void StartServer(const std::string& cert, const std::string& key) {
    // These values are put back before the channel opens because calls send them as metadata; a
    // shop or key changed by one test would otherwise show up in the next.
    Config.Deployment = DeploymentSettings{};
    CurTenantCode = "T001";
    CurShopID = "S01";
    server_ = test::StartCentralAndOpenChannel(cert, key);
    ASSERT_TRUE(server_);
  }

  // The client stays bound to the channel loaded here. After a ResetRPC it does not move to the
  // new one, so a fresh client has to be made.
  static std::shared_ptr<SynBaseTableClient> NewSynClient() {
    return std::make_shared<SynBaseTableClient>(RPCConn.load());
  }

  std::unique_ptr<central::CentralServer> server_;
};

TEST_F(RpcChannelTest, MetadataArrivesOnEveryCall) {
  server_->Script().Set(method::SyncToServer, Reply("ok"));
  server_->Script().Set(method::AutoIdSync, {});
  server_->Script().Set(method::GetNeedSyncTables, {});
  server_->Script().Set(method::SyncToClient, {});
  SynBaseTableClient syn(RPCConn.load());
  AutoIdClient autoId(RPCConn.load());
  UpdateLogClient updateLog(RPCConn.load());

  // The four calls up to the auto-id sync cover unary calls, a download and uploads. Each finishes
  // before the next starts, which fixes the order in which the server records them.
  ASSERT_TRUE(syn.GetNeedSyncTables({}));
  auto rows = syn.SyncToClient({});
  ASSERT_TRUE(rows.Finish());
  auto upload = syn.SyncToServer();
  upload.Write({});
  ASSERT_TRUE(upload.Finish());
  ASSERT_TRUE(autoId.Sync().Finish());
  // The shop identity is read at each call, not when the channel was made.
  CurShopID = "S02";
  Config.Deployment.AppKey = "installed key";
  updatelog::LogRequest greeting;
  greeting.set_name("启动同步");
  ASSERT_TRUE(updateLog.Hello(greeting, kGreetingDeadline));

  const auto calls = server_->Calls();
  ASSERT_EQ(calls.size(), 5u);
  for (size_t i = 0; i < calls.size(); ++i) {
    // Of the five calls only i = 4, the greeting, came after the shop and key were changed, so it
    // alone must carry the new values.
    const bool last = i + 1 == calls.size();
    SCOPED_TRACE(calls[i].method);
    EXPECT_EQ(calls[i].metadata.at("appid"), "101010");
    EXPECT_EQ(calls[i].metadata.at("appkey"), last ? "installed key" : "u so mix7");
    EXPECT_EQ(calls[i].metadata.at("tenantid"), "T001");
    EXPECT_EQ(calls[i].metadata.at("shopid"), last ? "S02" : "S01");
  }
  EXPECT_EQ(calls.back().method, method::Hello);
  EXPECT_EQ(calls.back().messages.at(0), nlohmann::json({{"name", "启动同步"}}));
}

TEST_F(RpcChannelTest, CertificateNotValidForSyncFailsEveryCall) {
  // Valid for 127.0.0.1, the very host dialled, but not for "sync".
  server_.reset();
  StartServer(GetTestCerts().otherCert, GetTestCerts().otherKey);
  server_->Script().Set(method::InitWorkerPara, Reply("ok"));
  SynBaseTableClient syn(RPCConn.load());

  auto unary = syn.InitWorkerPara({});
  // Streams are tried besides the unary call because they report a failed connection only through
  // Finish.
  auto upload = syn.SyncToServer();
  auto uploaded = upload.Finish();
  auto download = syn.SyncToClient({});
  auto downloaded = download.Finish();
  for (const auto* error : {&unary.error(), &uploaded.error(), &downloaded.error()}) {
    EXPECT_NE(error->message.find("code = Unavailable"), std::string::npos) << error->message;
  }
  // InitWorkerPara has a scripted answer, so an empty record shows that the connection was refused
  // before a call got through, not that the server rejected it.
  EXPECT_TRUE(server_->Calls().empty());
}

TEST_F(RpcChannelTest, ResetEndsHungCallsAndRetiresOldClients) {
  std::promise<void> arrived;
  // The handler signals that the call has reached the server and then leaves it unanswered. It may
  // run only once, since a second set_value on the promise would throw.
  server_->Script().SetHandler(method::SyncCheckOutToServer, [&](const central::ReceivedCall&) {
    arrived.set_value();
    ScriptedReply reply;
    reply.hang = true;
    return reply;
  });
  server_->Script().Set(method::InitWorkerPara, Reply("ok"));
  auto before = NewSynClient();
  const auto oldChannel = RPCConn.load();

  // Finish blocks until the reset cancels the call, so it needs a thread of its own.
  auto hung = std::async(std::launch::async, [&] {
    auto bills = before->SyncCheckOutToServer();
    bills.Write({});
    return bills.Finish();
  });
  // Without this wait the reset could come before the call reached the server, and the count of
  // two calls at the end would not hold.
  ASSERT_EQ(arrived.get_future().wait_for(test::kPatience), std::future_status::ready);
  ResetRPC();
  const auto after = NewSynClient();

  const auto hungResult = hung.get();
  ASSERT_FALSE(hungResult);
  EXPECT_EQ(hungResult.error().message, "rpc error: code = Canceled desc = grpc: the client connection is closing");
  // A retired client fails with the same error as the call that was cut off, and its request never
  // reaches the server.
  auto oldClientCall = before->InitWorkerPara({});
  ASSERT_FALSE(oldClientCall);
  EXPECT_EQ(oldClientCall.error().message, hungResult.error().message);
  auto newClientCall = after->InitWorkerPara({});
  ASSERT_TRUE(newClientCall) << newClientCall.error().message;
  EXPECT_EQ(newClientCall->message(), "ok");

  EXPECT_NE(RPCConn.load(), oldChannel);
  EXPECT_EQ(oldChannel->StateName(), "SHUTDOWN");
  EXPECT_NE(RPCConnState(), "SHUTDOWN");
  // The server saw the one call before the reset and the one after, nothing from the old client.
  EXPECT_EQ(server_->Calls().size(), 2u);
}

TEST_F(RpcChannelTest, CallersDuringResetsSeeTheOldOrTheNewChannelWhole) {
  server_->Script().Set(method::InitWorkerPara, Reply("ok"));
  SyncBaseTablePb.store(NewSynClient());
  std::atomic<bool> resetting{true};
  std::vector<std::future<std::vector<std::string>>> callers;
  for (int i = 0; i < 3; ++i) {
    callers.push_back(std::async(std::launch::async, [&] {
      std::vector<std::string> failures;
      while (resetting) {
        // The client is loaded afresh for each call, so a caller picks up the new one as soon as
        // it is stored.
        auto reply = SyncBaseTablePb.load()->InitWorkerPara({});
        if (!reply) failures.push_back(reply.error().message);
      }
      return failures;
    }));
  }
  for (int reset = 0; reset < 5; ++reset) {
    // Between the reset and the store, callers still load the client of the closed channel. That
    // gap, and calls cut off midway, are why Canceled is the one failure accepted below.
    ResetRPC();
    SyncBaseTablePb.store(NewSynClient());
  }
  // Must come before the get calls, because the callers loop until they see it.
  resetting = false;
  for (auto& caller : callers) {
    for (const auto& failure : caller.get()) {
      EXPECT_EQ(failure, "rpc error: code = Canceled desc = grpc: the client connection is closing");
    }
  }
  EXPECT_TRUE(SyncBaseTablePb.load()->InitWorkerPara({}));
  // The global would otherwise carry this test's client into the next test.
  SyncBaseTablePb.store(nullptr);
}

TEST_F(RpcChannelTest, ServerMessageOver4MiBFailsItsCall) {
  const size_t limit = 4 * 1024 * 1024;
  // The sizes are 4193280 and 4195328 bytes around a limit of 4194304. The 1024 bytes of room
  // cover the few bytes that protobuf adds for tags and lengths, so the smaller message still
  // fits.
  for (size_t size : {limit - 1024, limit + 1024}) {
    SCOPED_TRACE(size);
    const bool fits = size < limit;
    synpb::BaseSqlMsg row;
    row.set_insertsql(std::string(size, 'x'));
    ScriptedReply rows;
    rows.rows = {row};
    server_->Script().Set(method::SyncToClient, rows);
    ScriptedReply repair;
    repair.execSql = {std::string(size, 'y')};
    server_->Script().Set(method::GetExecSQLByError, repair);
    SynBaseTableClient syn(RPCConn.load());

    auto download = syn.SyncToClient({});
    synpb::BaseSqlMsg received;
    // Read only says that no row came; the reason is given by Finish.
    EXPECT_EQ(download.Read(&received), fits);
    auto downloaded = download.Finish();
    // The same limit is checked on a unary reply.
    auto repaired = syn.GetExecSQLByError({});
    EXPECT_EQ(downloaded.has_value(), fits);
    EXPECT_EQ(repaired.has_value(), fits);
    if (!fits) {
      EXPECT_NE(downloaded.error().message.find("code = ResourceExhausted"), std::string::npos);
      EXPECT_NE(repaired.error().message.find("code = ResourceExhausted"), std::string::npos);
    }
  }
}

TEST_F(RpcChannelTest, EmptyClientStreamStillGetsItsReply) {
  ScriptedReply counters;
  counters.counters.resize(1);
  counters.counters[0].set_id("A1");
  server_->Script().Set(method::AutoIdSync, counters);
  server_->Script().Set(method::SyncAllToServer, Reply("ok"));
  server_->Script().Set(method::UpdateLogSync, Reply("ok"));

  // Finish is called with no Write before it, so the server sees a stream that ends at once. The
  // temporary client lives until the end of the statement, which is long enough for Finish.
  auto ids = AutoIdClient(RPCConn.load()).Sync().Finish();
  auto all = SynBaseTableClient(RPCConn.load()).SyncAllToServer().Finish();
  auto logs = UpdateLogClient(RPCConn.load()).Sync().Finish();
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->items_size(), 1);
  EXPECT_EQ(ids->items(0).id(), "A1");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->message(), "ok");
  ASSERT_TRUE(logs);
  EXPECT_EQ(logs->message(), "ok");
  for (const auto& call : server_->Calls()) EXPECT_TRUE(call.messages.empty()) << call.method;
}

TEST_F(RpcChannelTest, GreetingFailsAtItsDeadlineWhenTheServerDoesNotAnswer) {
  ScriptedReply silence;
  silence.hang = true;
  server_->Script().Set(method::Hello, silence);

  // The hanging reply never comes, so only the three-second deadline can end this call.
  auto greeting = UpdateLogClient(RPCConn.load()).Hello({}, kGreetingDeadline);
  ASSERT_FALSE(greeting);
  EXPECT_EQ(greeting.error().message, "rpc error: code = DeadlineExceeded desc = Deadline Exceeded");
}

// The round trip that decides whether the receive window may grow: measured to a listening
// server, none where nothing listens (the window then stays held).
TEST_F(RpcChannelTest, RoundTripIsMeasuredOnlyToAListeningServer) {
  constexpr auto kLimit = std::chrono::milliseconds(1000);
  EXPECT_TRUE(MeasureConnectTime(Config.SyncConfig.Server, kLimit));
  server_.reset();
  // Nothing is expected to listen on port 1, so no connection is made and there is no time to
  // return.
  EXPECT_FALSE(MeasureConnectTime("127.0.0.1:1", kLimit));
}

TEST_F(RpcChannelTest, ServerDownAtStartUpOnlyFailsTheCalls) {
  server_.reset();
  Config.SyncConfig.Server = "127.0.0.1:1";
  // Opening the channel succeeds with no server there; the failure appears only when a call is
  // made.
  ASSERT_TRUE(InitRPC());
  auto greeting = UpdateLogClient(RPCConn.load()).Hello({}, kGreetingDeadline);
  ASSERT_FALSE(greeting);
  // Unavailable rather than DeadlineExceeded shows that the call failed on the connection and did
  // not wait out its deadline.
  EXPECT_NE(greeting.error().message.find("code = Unavailable"), std::string::npos) << greeting.error().message;
}

}  // namespace
}  // namespace orvik
