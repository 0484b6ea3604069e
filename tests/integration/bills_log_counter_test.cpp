// The operation log, the number counters, the shop parameters and the system table value up
// to the central server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "core/run_token.h"
#include "integration/bills_peers.h"
#include "rpc/auto_id_client.h"
#include "rpc/update_log_client.h"
#include "store/update_log.h"
#include "sync/check_worker_para.h"
#include "sync/sync_auto_id.h"
#include "sync/sync_logs.h"
#include "sync/update_system_table.h"

namespace orvik {
namespace {

namespace method = central::method;
using test::BillPeersTest;
using test::Reply;

// SyncLogs first marks rows as claimed (F_IsUpload = 6), then streams them and deletes them once
// the server answers exactly "ok". The tests read progress from the table itself: state 6 means
// claimed and still owed to the server, a missing row means acknowledged.
class OperationLogUploadTest : public BillPeersTest {
 protected:
  // Every third row, starting with the first, gets a NULL upload state and the others get 0, so
  // both spellings of "not uploaded" must be claimed. With count 5, K0 and K3 are NULL while K1,
  // K2 and K4 are 0. Keys start again at K0 on each call, so F_KEYID does not identify a row once
  // a test calls this twice.
  void AddLogRows(int count) {
    std::string values;
    for (int i = 0; i < count; ++i) {
      values += fmt::format("{}('S001', 'T_RECEIVE', 'K{}', N'开单', GETDATE() - 1, {})",
                            values.empty() ? "" : ",", i, i % 3 == 0 ? "NULL" : "0");
    }
    Run("insert into T_UPDATELOG (F_SHOPID, F_TABLENAME, F_KEYID, F_OPERATION, F_DATETIME, F_IsUpload) values " +
        values);
  }
  // The base SetUp has to run first: it opens the channel that RPCConn.load() hands to the client.
  void SetUp() override {
    BillPeersTest::SetUp();
    log_ = std::make_unique<UpdateLogClient>(RPCConn.load());
  }
  std::unique_ptr<UpdateLogClient> log_;
};

// One run sends at most 300 rows, so 750 rows take three runs: 300, 300 and 150. The fourth run
// finds nothing to claim, which is why four runs still leave three recorded calls.
TEST_F(OperationLogUploadTest, SevenHundredFiftyRowsGoInRunsOf300_300_150) {
  AddLogRows(750);
  server_->Script().Set(method::UpdateLogSync, Reply("ok"));
  for (int run = 0; run < 4; ++run) SyncLogs(db_, *log_);
  auto calls = CallsOf(method::UpdateLogSync);
  ASSERT_EQ(calls.size(), 3u) << "an empty log opens no stream";
  EXPECT_EQ(calls[0].messages.size(), 300u);
  EXPECT_EQ(calls[1].messages.size(), 300u);
  EXPECT_EQ(calls[2].messages.size(), 150u);
  EXPECT_EQ(Count("select count(*) from T_UPDATELOG"), 0) << "acknowledged rows are deleted";
  const auto& first = calls[0].messages[0];
  EXPECT_EQ(first["shopId"], "S001");
  EXPECT_EQ(first["dbTableName"], "T_RECEIVE");
  // The fraction of a second is optional and may not end in a zero: .250 has to be written as .25,
  // and a whole second has no fraction at all.
  EXPECT_THAT(first["dateTime"].get<std::string>(),
              ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]*[1-9])?Z"));
  // The message carries the claimed state, because the rows are read after the claim has set them
  // to 6.
  EXPECT_EQ(first["isUpload"], 6);
  EXPECT_FALSE(first.contains("remark")) << "zero values are left out";
}

// The acknowledgement is compared exactly: neither a different case nor a trailing space counts as
// "ok". A refused batch keeps state 6, and the next run sends those rows again before it claims
// new ones.
TEST_F(OperationLogUploadTest, NotOkLeavesTheBatchClaimed) {
  AddLogRows(5);
  for (const char* answer : {"OK", "ok "}) {
    server_->Script().Enqueue(method::UpdateLogSync, Reply(answer));
    SyncLogs(db_, *log_);
    EXPECT_EQ(Count("select count(*) from T_UPDATELOG where F_IsUpload = 6"), 5) << answer;
  }
  // Seven rows are now in the table, five claimed and two not. The next run sends and deletes only
  // the five, so two remain and neither of them is in state 6.
  AddLogRows(2);  // written meanwhile: not part of the claimed batch
  server_->Script().Set(method::UpdateLogSync, Reply("ok"));
  SyncLogs(db_, *log_);
  auto calls = CallsOf(method::UpdateLogSync);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].messages.size(), 5u) << "the same batch again";
  EXPECT_EQ(Count("select count(*) from T_UPDATELOG"), 2);
  EXPECT_EQ(Count("select count(*) from T_UPDATELOG where F_IsUpload = 6"), 0) << "the later rows stay unclaimed";
}

// A token is superseded when its number differs from the generation's current one. Here current is
// 1, so RunToken(generation, 0) stands for a late run and RunToken(generation, 1) for the valid
// one. The late run must neither claim fresh rows nor send a batch that is already claimed.
TEST_F(OperationLogUploadTest, SupersededRunClaimsAndSendsNothingAndRowsClaimedMeanwhileSurvive) {
  AddLogRows(4);
  auto generation = std::make_shared<RunGeneration>();
  generation->current = 1;
  server_->Script().Set(method::UpdateLogSync, Reply("ok"));
  SyncLogs(db_, *log_, RunToken(generation, 0));
  EXPECT_EQ(Count("select count(*) from T_UPDATELOG where F_IsUpload = 6"), 0) << "a superseded run claims nothing";
  // A batch left claimed is the current run's to send; the late run would send it a second time.
  Run(kClaimUpdateLogSql);
  SyncLogs(db_, *log_, RunToken(generation, 0));
  EXPECT_TRUE(CallsOf(method::UpdateLogSync).empty());
  EXPECT_EQ(Count("select count(*) from T_UPDATELOG where F_IsUpload = 6"), 4);

  // While the server handles the batch, another run claims the rows written meanwhile.
  server_->Script().SetHandler(method::UpdateLogSync, [&](const central::ReceivedCall&) {
    // This runs while SyncLogs is still waiting for its answer, so when the delete happens the
    // table holds the four sent rows and three newer ones, all in state 6. A delete that went by
    // the state alone would lose the three that were never sent.
    AddLogRows(3);
    Run(kClaimUpdateLogSql);
    return Reply("ok");
  });
  SyncLogs(db_, *log_, RunToken(generation, 1));
  ASSERT_EQ(CallsOf(method::UpdateLogSync).size(), 1u);
  EXPECT_EQ(Count("select count(*) from T_UPDATELOG"), 3) << "only the rows sent are deleted";
  EXPECT_EQ(Count("select count(*) from T_UPDATELOG where F_IsUpload = 6"), 3);
}

TEST_F(OperationLogUploadTest, OkFromAServerThatClosedEarlyAcknowledgesTheRowsSentAndKeepsTheRest) {
  // The server answers "ok" after the first row and closes the stream: the rows after it never
  // left. Rows long enough that the later sends meet the closed stream.
  std::string text;
  for (int i = 0; i < 190; ++i) text += "志";
  std::string values;
  for (int i = 0; i < 300; ++i) {
    values += fmt::format("{}('S001', 'T_RECEIVE', 'K{}', N'{}', N'{}', GETDATE() - 1)", values.empty() ? "" : ",", i,
                          text, text);
  }
  Run("insert into T_UPDATELOG (F_SHOPID, F_TABLENAME, F_KEYID, F_OPERATION, F_REMARK, F_DATETIME) values " + values);
  central::ScriptedReply early = Reply("ok");
  early.answerAfter = 1;
  server_->Script().Enqueue(method::UpdateLogSync, early);
  server_->Script().Set(method::UpdateLogSync, Reply("ok"));

  SyncLogs(db_, *log_);
  auto left = db_.QueryRows("select F_KEYID from T_UPDATELOG where F_IsUpload = 6");
  ASSERT_TRUE(left);
  std::set<std::string> keptKeys;
  for (const auto& row : left->rows) keptKeys.insert(row[0].text);
  EXPECT_FALSE(keptKeys.empty()) << "the rows that never left stay claimed";
  EXPECT_EQ(keptKeys.count("K0"), 0u) << "the row the server read is acknowledged";
  EXPECT_EQ(Count("select count(*) from T_UPDATELOG"), static_cast<int64_t>(keptKeys.size()));

  SyncLogs(db_, *log_);
  auto calls = CallsOf(method::UpdateLogSync);
  ASSERT_EQ(calls.size(), 2u);
  std::set<std::string> resent;
  for (const auto& message : calls[1].messages) resent.insert(message["keyId"].get<std::string>());
  EXPECT_EQ(calls[1].messages.size(), keptKeys.size());
  EXPECT_EQ(resent, keptKeys) << "exactly the rows that had not left, each once";
  EXPECT_EQ(Count("select count(*) from T_UPDATELOG"), 0);
}

// A shop whose log rows have no F_ID to name them by: an acknowledged batch goes whole.
class OperationLogWithoutRowIdTest : public OperationLogUploadTest {
 protected:
  // This hides the base class's function of the same name, so the suite gets an emulator whose log
  // table is rebuilt without F_ID. It fills the same static emulator_, which the inherited
  // TearDownTestSuite deletes.
  static void SetUpTestSuite() {
    emulator_ = new test::EmulatorProcess(test::ShopDatabaseOptions(std::string(test::kBillChildTablesSql) + R"sql(
DROP TABLE T_UPDATELOG
CREATE TABLE T_UPDATELOG (F_SHOPID varchar(20), F_TABLENAME varchar(50), F_KEYID varchar(50),
  F_OPERATION nvarchar(200), F_DATETIME datetime, F_USERNAME nvarchar(30), F_IsUpload int)
)sql"));
  }
};

TEST_F(OperationLogWithoutRowIdTest, AcknowledgedBatchIsDeletedWhole) {
  AddLogRows(4);
  server_->Script().Set(method::UpdateLogSync, Reply("ok"));
  SyncLogs(db_, *log_);
  ASSERT_EQ(CallsOf(method::UpdateLogSync).size(), 1u);
  EXPECT_EQ(CallsOf(method::UpdateLogSync)[0].messages.size(), 4u);
  EXPECT_EQ(Count("select count(*) from T_UPDATELOG"), 0);
}

// SyncAutoID takes the counter list remembered from the previous exchange and returns the one to
// remember next. The tests pass the result back in as the agent's loop would, since the comparison
// with that list decides whether anything is sent.
class CounterExchangeTest : public BillPeersTest {
 protected:
  // Counter i is named N plus two digits and has the value 100 + i, so N04 starts at 104. The
  // extra N00 of shop S002 must stay out of every exchange, and it is the reason the checks below
  // filter by F_SHOPID as well as F_ID.
  void AddCounters(int count) {
    std::string values;
    for (int i = 0; i < count; ++i)
      values += fmt::format("{}('N{:02}', 1, {}, 'F', N'r', 'S001')", values.empty() ? "" : ",", i, 100 + i);
    Run("insert into T_AUTOID (F_ID, F_TYPE, F_VALUE, F_FORMAT, F_REMARK, F_SHOPID) values " + values);
    Run("insert into T_AUTOID (F_ID, F_TYPE, F_VALUE, F_SHOPID) values ('N00', 1, 5, 'S002')");
  }
  void SetUp() override {
    BillPeersTest::SetUp();
    autoId_ = std::make_unique<AutoIdClient>(RPCConn.load());
  }
  std::unique_ptr<AutoIdClient> autoId_;
};

// The four stages build on each other through `remembered`: a first exchange, an unchanged table,
// a local change answered by the server, and a failed exchange.
TEST_F(CounterExchangeTest, SentOnlyWhenChangedAndTheServersValuesKept) {
  AddCounters(12);
  server_->Script().Set(method::AutoIdSync, {});
  std::vector<SQLAutoID> remembered = SyncAutoID({}, db_, "S001", *autoId_);
  ASSERT_EQ(remembered.size(), 12u) << "the first run sends all and remembers the table";
  ASSERT_EQ(CallsOf(method::AutoIdSync).size(), 1u);
  EXPECT_EQ(CallsOf(method::AutoIdSync)[0].messages.size(), 12u);
  EXPECT_EQ(CallsOf(method::AutoIdSync)[0].messages[3]["value"], 103);

  remembered = SyncAutoID(remembered, db_, "S001", *autoId_);
  EXPECT_EQ(CallsOf(method::AutoIdSync).size(), 1u) << "unchanged counters open no stream";

  Run("update T_AUTOID set F_VALUE = 500 where F_ID = 'N04' and F_SHOPID = 'S001'");
  central::ScriptedReply answer;
  autoidproto::AutoIdMsg raised, added;
  // No type is set on this counter, so the message holds the default 0. The row keeping type 1
  // afterwards shows that an existing counter takes over only the server's value.
  raised.set_id("N04");
  raised.set_value(777);
  raised.set_shopid("S001");
  added.set_id("NEW");
  added.set_autoidtype(3);
  added.set_value(9);
  added.set_format("X");
  added.set_remark("新");
  added.set_shopid("S001");
  answer.counters = {raised, added};
  server_->Script().Set(method::AutoIdSync, answer);
  remembered = SyncAutoID(remembered, db_, "S001", *autoId_);
  EXPECT_EQ(CallsOf(method::AutoIdSync).size(), 2u);
  EXPECT_EQ(remembered.size(), 13u) << "the counter the shop lacked belongs to the new list";
  EXPECT_EQ(Count("select F_VALUE from T_AUTOID where F_ID = 'N04' and F_SHOPID = 'S001'"), 777);
  EXPECT_EQ(Count("select F_TYPE from T_AUTOID where F_ID = 'N04' and F_SHOPID = 'S001'"), 1) << "only the value";
  EXPECT_EQ(Count("select count(*) from T_AUTOID where F_ID = 'NEW' and F_SHOPID = 'S001' and F_TYPE = 3 and "
                  "F_VALUE = 9 and F_FORMAT = 'X' and F_REMARK = N'新'"),
            1);

  central::ScriptedReply broken;
  broken.failure = grpc::Status(grpc::StatusCode::UNAVAILABLE, "down");
  server_->Script().Set(method::AutoIdSync, broken);
  // N01 is 1 in the table while the remembered list still says 101. Because the failed exchange
  // returns the old list, the difference remains and a later run will try again.
  Run("update T_AUTOID set F_VALUE = 1 where F_ID = 'N01' and F_SHOPID = 'S001'");
  const auto kept = SyncAutoID(remembered, db_, "S001", *autoId_);
  EXPECT_EQ(kept.size(), remembered.size());
  EXPECT_EQ(kept[1].Id, "N01");
  EXPECT_EQ(kept[1].Value, 101) << "a failed exchange keeps the remembered list";
}

TEST_F(CounterExchangeTest, TheServerSetsCountersLowerButNotOnesTheTillMovedMeanwhile) {
  AddCounters(3);
  // The server resets N00 and N01 to 5; meanwhile the till takes two numbers of N01.
  server_->Script().SetHandler(method::AutoIdSync, [&](const central::ReceivedCall& call) {
    Run("update T_AUTOID set F_VALUE = F_VALUE + 2 where F_ID = 'N01' and F_SHOPID = 'S001'");
    central::ScriptedReply answer;
    for (const auto& sent : call.messages) {
      autoidproto::AutoIdMsg counter;
      counter.set_id(sent.value("id", ""));
      counter.set_value(counter.id() == "N02" ? sent.value("value", 0) : 5);
      counter.set_shopid(sent.value("shopId", ""));
      answer.counters.push_back(counter);
    }
    return answer;
  });
  const auto remembered = SyncAutoID({}, db_, "S001", *autoId_);
  EXPECT_EQ(Count("select F_VALUE from T_AUTOID where F_ID = 'N00' and F_SHOPID = 'S001'"), 5)
      << "a counter still at the value sent takes the server's";
  EXPECT_EQ(Count("select F_VALUE from T_AUTOID where F_ID = 'N01' and F_SHOPID = 'S001'"), 103)
      << "the numbers the till took are not handed out again";
  EXPECT_EQ(Count("select F_VALUE from T_AUTOID where F_ID = 'N00' and F_SHOPID = 'S002'"), 5) << "another shop's";
  ASSERT_EQ(remembered.size(), 3u);
  EXPECT_EQ(remembered[1].Value, 103) << "the list remembered is the table as it is";
}

TEST_F(CounterExchangeTest, SupersededExchangeWritesNothingBack) {
  AddCounters(2);
  central::ScriptedReply answer;
  autoidproto::AutoIdMsg raised;
  raised.set_id("N00");
  raised.set_value(999);
  raised.set_shopid("S001");
  answer.counters = {raised};
  server_->Script().Set(method::AutoIdSync, answer);
  auto generation = std::make_shared<RunGeneration>();
  generation->current = 1;
  // The late run returns the list it was given, here an empty one, and leaves N00 at 100. The same
  // answer under the current token is written and gives 999.
  EXPECT_TRUE(SyncAutoID({}, db_, "S001", *autoId_, RunToken(generation, 0)).empty()) << "the remembered list";
  EXPECT_EQ(Count("select F_VALUE from T_AUTOID where F_ID = 'N00' and F_SHOPID = 'S001'"), 100);
  SyncAutoID({}, db_, "S001", *autoId_, RunToken(generation, 1));
  EXPECT_EQ(Count("select F_VALUE from T_AUTOID where F_ID = 'N00' and F_SHOPID = 'S001'"), 999);
}

class ShopParameterTest : public BillPeersTest {};

TEST_F(ShopParameterTest, InitialisationAskedOnlyWhenTheShopHasFewerThanTheTemplates) {
  server_->Script().Set(method::InitWorkerPara, Reply("ok"));
  CheckWorkerPara(db_, "S001", *client_);  // one of two template parameters
  auto calls = CallsOf(method::InitWorkerPara);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].messages[0]["shopId"], "S001");

  // The shop now has both template parameters, so the second check makes no further call and the
  // count stays at one.
  Run("insert into T_WORKERQUEUEPARAMETER (F_KEY, F_ID, F_VALUE, F_SHOPID) values ('QueueModeS001', 'QueueMode', '1', "
      "'S001')");
  CheckWorkerPara(db_, "S001", *client_);
  EXPECT_EQ(CallsOf(method::InitWorkerPara).size(), 1u);
  // SetUp does not empty this table and the emulator serves the whole suite, so the added row must
  // be removed here or later tests would start with it.
  Run("delete from T_WORKERQUEUEPARAMETER where F_KEY = 'QueueModeS001'");
}

// The reply text does not matter for this call: "no" still counts as delivered. Only a failed call
// makes the function return false.
TEST_F(ShopParameterTest, SystemValueReplyOtherThanOkIsNoError) {
  server_->Script().Enqueue(method::UpdateSystemTableToServer, Reply("no"));
  EXPECT_TRUE(UpdateSystemTableToServer("Version", "3.2.0", *client_));
  auto calls = CallsOf(method::UpdateSystemTableToServer);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].messages[0]["id"], "Version");
  EXPECT_EQ(calls[0].messages[0]["value"], "3.2.0");

  central::ScriptedReply broken;
  broken.failure = grpc::Status(grpc::StatusCode::UNAVAILABLE, "down");
  server_->Script().Enqueue(method::UpdateSystemTableToServer, broken);
  EXPECT_FALSE(UpdateSystemTableToServer("Version", "3.2.0", *client_));
}

}  // namespace
}  // namespace orvik
