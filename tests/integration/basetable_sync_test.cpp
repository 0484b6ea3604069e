// Base tables both ways and the repair of failed downloads, against the emulator, the central
// server over TLS and the alert relay, all on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "central_methods.h"
#include "central_server.h"
#include "config/settings.h"
#include "core/process_values.h"
#include "fixtures/shop_database.h"
#include "log/logger.h"
#include "log/repair_log.h"
#include "rest/alert_relay.h"
#include "rpc/rpc_conn.h"
#include "store/single_value.h"
#include "store/syn_base_table.h"
#include "store/update_insert_local_db.h"
#include "support/central_channel.h"
#include "support/scratch_folder.h"
#include "support/wait_until.h"
#include "sync/base_table_to_local.h"
#include "sync/base_table_to_server.h"
#include "sync/syn_handle_error.h"
#include "sync/upload_keys_in_doubt.h"
#include "util/detached_task.h"

namespace orvik {
namespace {

namespace method = central::method;
using central::ScriptedReply;
using test::EmulatorProcess;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The tenant as repair reports print it: the short name and tenant code, a dash, then the shop ID.
// It has to agree with the values that SetUp puts into the process-wide settings.
constexpr const char* kTenant = "浴场T001-S001";

// Both statements carry the ignore marker, so a row that fails does not stop the download. Key and
// name are pasted in without escaping.
BaseSqlMsg RoomRow(const std::string& key, const std::string& name, int64_t version) {
  BaseSqlMsg m;
  m.set_tablename("T_ROOM");
  m.set_keycolname("F_ID");
  m.set_keycoltype("string");
  m.set_keyvalue(key);  // bare, as some servers send it
  m.set_insertsql(fmt::format("insert into T_ROOM (F_ID,F_NAME) values('{}','{}') --ignore", key, name));
  m.set_updatesql(fmt::format("update T_ROOM set F_ID='{}',F_NAME='{}' where F_ID = '{}' --ignore", key, name, key));
  m.set_maxverion(version);
  return m;
}

// Unlike RoomRow, the key is sent as a quoted literal and the statements have no ignore marker. A
// conflict on the card number therefore ends the batch and leads to the repair, which the worker
// tests need.
BaseSqlMsg WorkerRow(const std::string& id, const std::string& name, const std::string& card, int64_t version) {
  BaseSqlMsg m;
  m.set_tablename("T_WORKER");
  m.set_keycolname("F_ID");
  m.set_keycoltype("string");
  m.set_keyvalue("'" + id + "'");
  m.set_insertsql(fmt::format("insert into T_WORKER (F_ID,F_NAME,F_CARDID) values('{}','{}','{}')", id, name, card));
  m.set_updatesql(
      fmt::format("update T_WORKER set F_ID='{}',F_NAME='{}',F_CARDID='{}' where F_ID = '{}'", id, name, card, id));
  m.set_maxverion(version);
  return m;
}

// A SyncToClient script that streams `rows` for one table and nothing for the others.
central::CentralScript::Handler StreamFor(const std::string& table, std::vector<BaseSqlMsg> rows,
                                          std::optional<grpc::Status> failure = {}) {
  // The handler holds its own copies of the rows and the failure, because the server calls it long
  // after this function has returned. Request fields that are absent read as an empty string.
  return [=](const central::ReceivedCall& call) {
    ScriptedReply reply;
    if (call.messages.at(0).value("tableName", "") == table) {
      reply.rows = rows;
      // With a failure set, the rows are still sent first and the stream then ends with that
      // status, so a test can cut a download after some rows have arrived.
      reply.failure = failure;
    }
    return reply;
  };
}

// T_CLIENT as the catalogue names it before its first upload: sent whole.
UpdateTableMsg WholeClientTable() {
  UpdateTableMsg table;
  table.set_tablename("T_CLIENT");
  table.set_keycolname("F_ID");
  table.set_keycoltype("string");
  table.set_curverion(-1);
  return table;
}

// The server's answer to an upload is a text, and the client decides by that text whether the
// upload counts as done.
ScriptedReply Reply(std::string message) {
  ScriptedReply reply;
  reply.message = std::move(message);
  return reply;
}

// Puts the sync functions between a local database and a central server, with an alert relay on
// the side. The database process is shared by the suite, while server, channel, client and relay
// are new for each test. Settings and the channel are process-wide, so SetUp writes them again
// each time. The server's recorded calls show what was sent, and the catalogue table shows which
// version was kept.
class BaseTableSyncTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    emulator_ = new EmulatorProcess(
        test::ShopDatabaseOptions("CREATE TABLE T_X (F_ID varchar(20) NOT NULL PRIMARY KEY, F_NAME nvarchar(50))"));
  }
  static void TearDownTestSuite() { delete emulator_; }

  void SetUp() override {
    server_ = test::StartCentralAndOpenChannel();
    ASSERT_TRUE(server_);
    // The channel is read from the process-wide RPCConn, so the client must be made after the
    // server was started and the channel opened.
    client_ = std::make_shared<SynBaseTableClient>(RPCConn.load());

    relay_ = std::make_unique<rest::RestPeer>(std::filesystem::path());
    rest::AddAlertRelay(*relay_, inbox_);
    const int relayPort = relay_->Bind(0).value();
    relay_->Start();
    // The relay gets another port in each test, so the address has to be set again before anything
    // can send an alert.
    Config.Deployment.AlertRelayURL = "http://127.0.0.1:" + std::to_string(relayPort) + rest::kAlertRelayPath;
    Config.Deployment.AlertChatID = "alert-chat";
    CurTenantCode = "T001";
    CurShopID = "S001";
    SetClientShortName("浴场");

    ASSERT_TRUE(db_.Open(emulator_->ConnectionString()));
    for (const char* table : {"T_ROOM", "T_WORKER", "T_CLIENT", "T_CARD", "T_X", "T_PackageTicket"})
      Run(std::string("delete from ") + table);
    // The catalogue outlives a test, so the versions and flags the tests depend on are put back
    // here. Version -1 means the table has never been synced and goes whole. T_WORKER gets 35
    // instead, so that its download asks for changes since a known version.
    Run("update T_SYN_BASETABLE set SYS_CHANGE_VERSION = -1 where F_TABLENAME in ('T_ROOM', 'T_SHOP', 'T_CLIENT', "
        "'T_PackageTicket')");
    Run("update T_SYN_BASETABLE set SYS_CHANGE_VERSION = 35 where F_TABLENAME = 'T_WORKER'");
    // Of the F_ISGO values set here, 2 marks a table that is uploaded. 3 marks one that is
    // downloaded once and then becomes an upload table.
    Run("update T_SYN_BASETABLE set F_ISGO = 3 where F_TABLENAME = 'T_PackageTicket'");
    Run("update T_SYN_BASETABLE set F_ISGO = 2 where F_TABLENAME = 'T_CLIENT'");
    // T_CARD starts with nothing to send.
    Run("update T_SYN_BASETABLE set SYS_CHANGE_VERSION = " +
        std::to_string(Count("select CHANGE_TRACKING_CURRENT_VERSION()")) + " where F_TABLENAME = 'T_CARD'");
  }

  // The channel is process-wide and still points to this test's server, so it is closed before the
  // next SetUp opens its own.
  void TearDown() override {
    relay_.reset();
    test::CloseChannel();
  }

  void Run(const std::string& sql) { ASSERT_TRUE(db_.Exec(sql)) << sql; }
  int64_t Count(const std::string& sql) { return QueryInt64OrZero(db_, sql).value_or(-1); }
  int64_t Catalogue(const std::string& column, const std::string& table) {
    return Count("select " + column + " from T_SYN_BASETABLE where F_TABLENAME = '" + table + "'");
  }
  // Returns the recorded calls of one method in the order in which the server lists them. A
  // streaming upload is one call with one entry in messages for each row sent.
  std::vector<central::ReceivedCall> CallsOf(std::string_view path) {
    std::vector<central::ReceivedCall> calls;
    for (auto& call : server_->Calls())
      if (call.method == path) calls.push_back(std::move(call));
    return calls;
  }
  // Names the tables for which a download was asked, in order of the requests, including those
  // whose stream turned out empty.
  std::vector<std::string> StreamedTables() {
    std::vector<std::string> tables;
    for (const auto& call : CallsOf(method::SyncToClient)) tables.push_back(call.messages.at(0).value("tableName", ""));
    return tables;
  }
  std::string RepairLogText() {
    std::ifstream in(RepairLogPath());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Alerts and repair reports go out on detached tasks: what they did is checked once they ended.
  static bool BackgroundWorkEnded() { return WaitForDetachedTasks(test::kPatience); }
  // The failure text of applying one batch for real.
  Error FailedBatch(const std::vector<BaseSqlMsg>& batch) {
    // Gives the repair tests the text that the database really produces instead of one made up. If
    // the batch succeeds against expectation, the test is marked as failed and the returned error
    // is empty.
    auto applied = UpdateInsertLocalDb(db_, batch, false);
    EXPECT_FALSE(applied);
    return applied ? Error() : applied.error();
  }

  // Each test in a folder of its own: uploads remember their unacknowledged rows in a file there.
  test::ScratchFolder folder_{test::ScratchFolder::Enter::Yes};
  static EmulatorProcess* emulator_;
  std::unique_ptr<central::CentralServer> server_;
  std::shared_ptr<SynBaseTableClient> client_;
  rest::AlertInbox inbox_{std::filesystem::path()};
  std::unique_ptr<rest::RestPeer> relay_;
  Database db_;
};
EmulatorProcess* BaseTableSyncTest::emulator_ = nullptr;

TEST_F(BaseTableSyncTest, FullDownloadReplacesTheLocalTable) {
  Run("insert into T_ROOM (F_ID, F_NAME) values ('R1', N'old')");
  Run("insert into T_ROOM (F_ID, F_NAME) values ('STALE', N'gone')");
  server_->Script().SetHandler(method::SyncToClient,
                               StreamFor("T_ROOM", {RoomRow("R1", "new", 88), RoomRow("R2", "two", 87)}));

  // Asks for the two download tables that SetUp left at -1. T_WORKER stands at 35 and is not
  // requested here.
  SyncAllBaseTableToLocal(db_, client_);

  EXPECT_THAT(StreamedTables(), ElementsAre("T_SHOP", "T_ROOM"));
  EXPECT_EQ(CallsOf(method::SyncToClient)[1].messages[0].value("curVerion", ""), "-1");
  EXPECT_EQ(Count("select count(*) from T_ROOM where F_ID = 'R1' and F_NAME = 'new'"), 1);
  EXPECT_EQ(Count("select count(*) from T_ROOM where F_ID = 'R2'"), 1);
  EXPECT_EQ(Count("select count(*) from T_ROOM where F_ID = 'STALE'"), 0);
  // The version of the first message is kept, not that of the last, which is 87.
  EXPECT_EQ(Catalogue("SYS_CHANGE_VERSION", "T_ROOM"), 88);
  EXPECT_EQ(Catalogue("SYS_CHANGE_VERSION", "T_SHOP"), -1);  // an empty stream stores nothing
}

// R1 arrived before the stream broke and stays applied. KEEP was not in the stream, but a broken
// stream cannot prove that the server lacks it, so it must not be deleted. The version stays at
// -1, and the next run fetches the whole table again.
TEST_F(BaseTableSyncTest, BrokenFullDownloadAppliesWhatArrivedAndDeletesNothing) {
  Run("insert into T_ROOM (F_ID, F_NAME) values ('KEEP', N'local')");
  const grpc::Status dropped(grpc::StatusCode::UNAVAILABLE, "dropped");
  server_->Script().SetHandler(method::SyncToClient, StreamFor("T_ROOM", {RoomRow("R1", "one", 90)}, dropped));

  auto result = SyncCheckBaseTableToLocal(db_, client_);

  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message, HasSubstr("dropped"));
  EXPECT_EQ(Count("select count(*) from T_ROOM where F_ID = 'R1'"), 1);
  EXPECT_EQ(Count("select count(*) from T_ROOM where F_ID = 'KEEP'"), 1);
  EXPECT_EQ(Catalogue("SYS_CHANGE_VERSION", "T_ROOM"), -1);
}

// A table bigger than one chunk is applied as it arrives, with the outcome of applying it whole:
// a local row named only in the last chunk is no stale row, the first message's version is
// stored, the summary counts every chunk; a cut stream keeps its rows, deletes nothing and
// reports no success.
TEST_F(BaseTableSyncTest, AStreamOfSeveralChunksEndsAsOneBatch) {
  test::ScratchFolder folder(test::ScratchFolder::Enter::Yes);
  // Two full chunks and a partial one of 50 rows. lateKey is the tenth row from the end and so
  // falls into the last chunk: if stale rows were sought after an earlier chunk, this local row
  // would be deleted by mistake.
  const int rows = 2 * static_cast<int>(kApplyChunkRows) + 50;
  std::vector<BaseSqlMsg> stream;
  // The first message carries 88 and the others 90, so the stored version tells whether it was
  // taken from the first chunk or from a later one.
  for (int i = 0; i < rows; ++i) stream.push_back(RoomRow(fmt::format("R{:03}", i), "new", i == 0 ? 88 : 90));
  const std::string lateKey = fmt::format("R{:03}", rows - 10);
  const grpc::Status dropped(grpc::StatusCode::UNAVAILABLE, "dropped");
  for (const bool complete : {true, false}) {
    SCOPED_TRACE(complete ? "complete" : "cut");
    InitLogger(false);  // a fresh start, so a second summary would be written rather than counted as a repeat
    Run("delete from T_ROOM");
    Run("update T_SYN_BASETABLE set SYS_CHANGE_VERSION = -1 where F_TABLENAME = 'T_ROOM'");
    Run("insert into T_ROOM (F_ID, F_NAME) values ('" + lateKey + "', N'old')");
    Run("insert into T_ROOM (F_ID, F_NAME) values ('STALE', N'gone')");
    server_->Script().SetHandler(method::SyncToClient,
                                 StreamFor("T_ROOM", stream, complete ? std::nullopt : std::optional(dropped)));

    auto result = SyncCheckBaseTableToLocal(db_, client_);

    EXPECT_EQ(result.has_value(), complete);
    // The rows are complete in both passes, because the cut comes after the last of them. What the
    // failure changes is the rest: STALE stays, no version is stored and no summary is written.
    EXPECT_EQ(Count("select count(*) from T_ROOM where F_NAME = 'new'"), rows);
    EXPECT_EQ(Count("select count(*) from T_ROOM where F_ID = 'STALE'"), complete ? 0 : 1);
    EXPECT_EQ(Catalogue("SYS_CHANGE_VERSION", "T_ROOM"), complete ? 88 : -1);
  }
  std::ifstream log(GetLogFileFullPath());
  const std::string logText{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  // Only lateKey was present locally among the streamed rows, which gives 1 found and rows - 1
  // added. STALE is not counted, since the stream does not name it.
  const std::string summary = fmt::format("同步基础表[T_ROOM]成功，本地数据[1], 新增[{}], 删除[0]", rows - 1);
  size_t summaries = 0;
  for (size_t at = logText.find(summary); at != std::string::npos; at = logText.find(summary, at + 1)) ++summaries;
  EXPECT_EQ(summaries, 1u) << logText;
}

// A server that holds a stream open holds no thread for good: a download that stops sending and
// an upload whose reply never comes are cancelled at the idle limit, and neither counts as done.
TEST_F(BaseTableSyncTest, StreamsThatGoQuietAreCancelledAtTheIdleLimit) {
  // The limit belongs to this client object, which the next test replaces. The error text below
  // repeats it as 500 ms.
  client_->SetStreamIdleLimit(std::chrono::milliseconds(500));
  server_->Script().SetHandler(method::SyncToClient, [](const central::ReceivedCall& call) {
    ScriptedReply reply;
    if (call.messages.at(0).value("tableName", "") == "T_ROOM") {
      reply.rows = {RoomRow("R1", "one", 90)};
      reply.hangAfterRows = true;
    }
    return reply;
  });
  // The call runs on another thread so that the test can wait for it with a time limit and report
  // a stream that was not cancelled.
  auto download = std::async(std::launch::async, [&] { return SyncCheckBaseTableToLocal(db_, client_); });
  ASSERT_EQ(download.wait_for(test::kPatience), std::future_status::ready);
  auto downloaded = download.get();
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().message, "rpc error: code = DeadlineExceeded desc = no message on the stream for 500 ms");
  // The row that came before the silence is kept, as with any other broken stream, and the version
  // is not stored.
  EXPECT_EQ(Count("select count(*) from T_ROOM where F_ID = 'R1'"), 1);
  EXPECT_EQ(Catalogue("SYS_CHANGE_VERSION", "T_ROOM"), -1);

  ScriptedReply held;
  // The server takes the call and never answers. Without a reply the client cannot know whether
  // the rows were stored, so the upload fails and the table keeps its version of -1.
  held.hang = true;
  server_->Script().Set(method::SyncAllToServer, held);
  Run("insert into T_CLIENT (F_ID, F_NAME) values ('C1', N'甲')");
  auto upload = std::async(std::launch::async, [&] { return SyncBaseTableToServer(db_, WholeClientTable(), client_); });
  ASSERT_EQ(upload.wait_for(test::kPatience), std::future_status::ready);
  auto uploaded = upload.get();
  ASSERT_FALSE(uploaded);
  EXPECT_THAT(uploaded.error().message, HasSubstr("code = DeadlineExceeded"));
  EXPECT_EQ(Catalogue("SYS_CHANGE_VERSION", "T_CLIENT"), -1);
}

// The flag goes from 3 to 2 only when the stream ends well, even if it brought no rows. Switching
// after a broken stream would start uploads from a table that was never filled. The version is
// still -1 afterwards, so the first upload sends the whole table.
TEST_F(BaseTableSyncTest, FirstDownloadSwitchesToUploadOnlyAfterACompleteStream) {
  const grpc::Status dropped(grpc::StatusCode::UNAVAILABLE, "dropped");
  server_->Script().SetHandler(method::SyncToClient, StreamFor("T_PackageTicket", {}, dropped));
  SyncFirstTableToLocal(db_, client_);
  EXPECT_EQ(Catalogue("F_ISGO", "T_PackageTicket"), 3);

  server_->Script().SetHandler(method::SyncToClient, StreamFor("T_PackageTicket", {}));
  SyncFirstTableToLocal(db_, client_);
  EXPECT_EQ(Catalogue("F_ISGO", "T_PackageTicket"), 2);
  EXPECT_EQ(Catalogue("SYS_CHANGE_VERSION", "T_PackageTicket"), -1);
}

TEST_F(BaseTableSyncTest, OnlyTheTablesTheServerNamesAreDownloaded) {
  ScriptedReply named;
  // Of the three names only T_WORKER is downloaded: the second is not in the catalogue, and
  // T_CLIENT is an upload table. The server's list is thus narrowed by the local catalogue.
  named.tables = {"T_WORKER", "T_NOT_IN_CATALOGUE", "T_CLIENT"};
  server_->Script().Enqueue(method::GetNeedSyncTables, named);
  // Queued replies are used up in order, so the second run gets this empty list and asks for no
  // table.
  server_->Script().Enqueue(method::GetNeedSyncTables, ScriptedReply{});
  server_->Script().SetHandler(method::SyncToClient, StreamFor("T_WORKER", {WorkerRow("W1", "Li", "0001", 36)}));

  ASSERT_TRUE(SyncNeedTablesToLocal(db_, client_));
  ASSERT_TRUE(SyncNeedTablesToLocal(db_, client_));

  const auto asked = CallsOf(method::GetNeedSyncTables);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].messages.at(0).value("curVerion", ""), "120");  // the highest download version
  EXPECT_THAT(StreamedTables(), ElementsAre("T_WORKER"));            // and none for the empty list
  EXPECT_EQ(CallsOf(method::SyncToClient)[0].messages[0].value("curVerion", ""), "35");
  EXPECT_EQ(Catalogue("SYS_CHANGE_VERSION", "T_WORKER"), 36);
}

// The table goes through both kinds of upload. At version -1 it is sent whole by SyncAllToServer;
// afterwards only the changes go, by SyncToServer. The version kept after each upload is the
// tracking version at that time, and it is the starting point of the next one.
TEST_F(BaseTableSyncTest, UploadsTheWholeTableThenItsChanges) {
  server_->Script().Set(method::SyncAllToServer, Reply("ok"));
  server_->Script().Set(method::SyncToServer, Reply("ok"));
  Run("insert into T_CLIENT (F_ID, F_NAME) values ('C1', N'甲')");
  Run("insert into T_CLIENT (F_ID, F_NAME) values ('C2', N'乙')");
  const int64_t afterInserts = Count("select CHANGE_TRACKING_CURRENT_VERSION()");

  ASSERT_TRUE(SyncToServer(db_, true, client_));
  auto whole = CallsOf(method::SyncAllToServer);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].messages.size(), 2u);
  EXPECT_EQ(Catalogue("SYS_CHANGE_VERSION", "T_CLIENT"), afterInserts);

  Run("insert into T_CLIENT (F_ID, F_NAME) values ('C3', N'丙')");
  Run("update T_CLIENT set F_NAME = N'丁' where F_ID = 'C2'");
  Run("delete from T_CLIENT where F_ID = 'C1'");
  const int64_t afterChanges = Count("select CHANGE_TRACKING_CURRENT_VERSION()");
  ASSERT_TRUE(SyncToServer(db_, false, client_));

  auto changes = CallsOf(method::SyncToServer);
  ASSERT_EQ(changes.size(), 1u);
  // One message for each changed key: the delete of C1 first, then C3 and C2 as rows. A row
  // message has no deleteSql field at all in the recorded call, hence the check with contains.
  ASSERT_EQ(changes[0].messages.size(), 3u);
  EXPECT_EQ(changes[0].messages[0].value("deleteSql", ""), "delete from T_CLIENT where F_ID = 'C1'");
  EXPECT_FALSE(changes[0].messages[1].contains("deleteSql"));
  EXPECT_EQ(Catalogue("SYS_CHANGE_VERSION", "T_CLIENT"), afterChanges);

  // Nothing changed since: no stream, no version change.
  ASSERT_TRUE(SyncToServer(db_, false, client_));
  EXPECT_EQ(CallsOf(method::SyncToServer).size(), 1u);
}

// The reply is compared exactly, so "OK" is a failure although the rows were received. Keeping the
// version at -1 makes the next run send them again, which costs time but loses nothing.
TEST_F(BaseTableSyncTest, OnlyALowerCaseOkStoresTheVersion) {
  server_->Script().Set(method::SyncAllToServer, Reply("OK"));
  Run("insert into T_CLIENT (F_ID, F_NAME) values ('C1', N'甲')");
  const UpdateTableMsg table = WholeClientTable();
  auto sent = SyncBaseTableToServer(db_, table, client_);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "同步基础表到服务器失败，返回值不为ok: OK  表名: T_CLIENT");
  EXPECT_EQ(Catalogue("SYS_CHANGE_VERSION", "T_CLIENT"), -1);
}

TEST_F(BaseTableSyncTest, OkFromAServerThatClosedBeforeTheLastRowIsNoSuccess) {
  // The server answers "ok" after the first row and closes the stream: the rows after it never
  // left. Enough rows that the later sends meet the closed stream.
  ScriptedReply early = Reply("ok");
  // The server reads one row and then replies, while the client still has thousands to send. The
  // client therefore has to check its own sends before it looks at the text of the reply.
  early.answerAfter = 1;
  // The queued reply serves the first call and the one given to Set serves the calls after it.
  server_->Script().Enqueue(method::SyncAllToServer, early);
  server_->Script().Set(method::SyncAllToServer, Reply("ok"));
  // Four statements of 1000 rows each, K0 to K3999, as SQL Server takes at most 1000 rows in one
  // VALUES list.
  for (int batch = 0; batch < 4; ++batch) {
    std::string sql = "insert into T_CLIENT (F_ID, F_NAME) values ";
    for (int i = 0; i < 1000; ++i)
      sql += fmt::format("{}('K{}', N'{}')", i ? "," : "", batch * 1000 + i, std::string(40, 'n'));
    Run(sql);
  }
  const UpdateTableMsg table = WholeClientTable();
  auto sent = SyncBaseTableToServer(db_, table, client_);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "同步基础表到服务器失败，有数据未发送成功  表名: T_CLIENT");
  EXPECT_EQ(Catalogue("SYS_CHANGE_VERSION", "T_CLIENT"), -1);

  ASSERT_TRUE(SyncBaseTableToServer(db_, table, client_)) << "the next run sends the table again";
  EXPECT_EQ(CallsOf(method::SyncAllToServer).back().messages.size(), 4000u);
  // Any version other than -1 will do here; that it moved shows that the complete upload was
  // accepted.
  EXPECT_NE(Catalogue("SYS_CHANGE_VERSION", "T_CLIENT"), -1);
}

TEST_F(BaseTableSyncTest, ARowDeletedAfterAnUploadWhoseOkWasLostIsDeletedAtTheServer) {
  // The server stores the rows, but its "ok" never arrives; meanwhile the till deletes one of
  // them, so that its insert and delete cancel out in the changes since the kept version.
  ScriptedReply lost;
  lost.failure = grpc::Status(grpc::StatusCode::UNAVAILABLE, "reply lost");
  server_->Script().Enqueue(method::SyncToServer, lost);
  server_->Script().Set(method::SyncToServer, Reply("ok"));
  UpdateTableMsg table = WholeClientTable();
  // The version is set both in the message and in the catalogue, so that the upload starts from
  // changes rather than from the whole table.
  table.set_curverion(Count("select CHANGE_TRACKING_CURRENT_VERSION()"));
  Run("update T_SYN_BASETABLE set SYS_CHANGE_VERSION = " + std::to_string(table.curverion()) +
      " where F_TABLENAME = 'T_CLIENT'");
  Run("insert into T_CLIENT (F_ID, F_NAME) values ('C9', N'新'), ('O''Hara', N'留'), ('C7', N'留')");
  ASSERT_FALSE(SyncBaseTableToServer(db_, table, client_));
  ASSERT_EQ(CallsOf(method::SyncToServer).at(0).messages.size(), 3u);
  EXPECT_TRUE(std::filesystem::exists(kUploadKeysInDoubtFile)) << "what a restart finds";

  // A later row carries the version past the deletes: change tracking never names them again.
  Run("delete from T_CLIENT where F_ID in ('C9', 'O''Hara')");
  Run("insert into T_CLIENT (F_ID, F_NAME) values ('C6', N'后')");
  // The version in table is still the one from before the first upload. The changes since then
  // name C6 and C7, and the two deletes come from the file of keys in doubt: a key listed there
  // that is no longer in the local table has to be deleted at the server too.
  ASSERT_TRUE(SyncBaseTableToServer(db_, table, client_));
  auto calls = CallsOf(method::SyncToServer);
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_EQ(calls[1].messages.size(), 4u);
  std::vector<std::string> deletes{calls[1].messages[0].value("deleteSql", ""),
                                   calls[1].messages[1].value("deleteSql", "")};
  std::sort(deletes.begin(), deletes.end());
  EXPECT_THAT(deletes, ElementsAre("delete from T_CLIENT where F_ID = 'C9'",
                                   "delete from T_CLIENT where F_ID = 'O''Hara'"));
  std::vector<std::string> rows{calls[1].messages[2].value("keyValue", ""), calls[1].messages[3].value("keyValue", "")};
  std::sort(rows.begin(), rows.end());
  EXPECT_THAT(rows, ElementsAre("'C6'", "'C7'")) << "the row still here goes again";
  EXPECT_FALSE(std::filesystem::exists(kUploadKeysInDoubtFile)) << "forgotten once acknowledged";

  Run("update T_CLIENT set F_NAME = N'改' where F_ID = 'C7'");
  // Moves on to the version stored by the successful upload; with the old one the earlier rows
  // would be read as changes again.
  table.set_curverion(Catalogue("SYS_CHANGE_VERSION", "T_CLIENT"));
  ASSERT_TRUE(SyncBaseTableToServer(db_, table, client_));
  calls = CallsOf(method::SyncToServer);
  ASSERT_EQ(calls.size(), 3u);
  ASSERT_EQ(calls[2].messages.size(), 1u) << "no delete sent twice";
  EXPECT_EQ(calls[2].messages[0].value("keyValue", ""), "'C7'");
}

// Changes of many keys must not be split over several calls or cut off. K0 to K4999 are inserted
// by five statements, each of which raises the tracking version by one, so the stored version ends
// at since + 5.
TEST_F(BaseTableSyncTest, FiveThousandChangedKeysGoInOneStream) {
  server_->Script().Set(method::SyncToServer, Reply("ok"));
  const int64_t since = Count("select CHANGE_TRACKING_CURRENT_VERSION()");
  for (int batch = 0; batch < 5; ++batch) {
    std::string sql = "insert into T_CLIENT (F_ID, F_NAME) values ";
    for (int i = 0; i < 1000; ++i) sql += fmt::format("{}('K{}', N'n')", i ? "," : "", batch * 1000 + i);
    Run(sql);
  }
  // Puts the catalogue at the point before the inserts, so that T_CLIENT counts as changed rather
  // than as never sent.
  Run("update T_SYN_BASETABLE set SYS_CHANGE_VERSION = " + std::to_string(since) + " where F_TABLENAME = 'T_CLIENT'");
  ASSERT_TRUE(SyncCheckToServer(db_, client_));
  auto changes = CallsOf(method::SyncToServer);
  ASSERT_EQ(changes.size(), 1u);  // T_CARD has no changes: no stream
  EXPECT_EQ(changes[0].messages.size(), 5000u);
  EXPECT_EQ(Catalogue("SYS_CHANGE_VERSION", "T_CLIENT"), since + 5);
}

TEST_F(BaseTableSyncTest, ATableBehindTheCleanedUpChangesIsSentWhole) {
  server_->Script().Set(method::SyncAllToServer, Reply("ok"));
  server_->Script().Set(method::SyncToServer, Reply("ok"));
  const int64_t since = Count("select CHANGE_TRACKING_CURRENT_VERSION()");
  Run("insert into T_CARD (F_ID, F_CARDNO) values ('6F9619FF-8B86-D011-B42D-00C04FC964FF', '1')");
  Run("insert into T_CARD (F_ID, F_CARDNO) values ('7F9619FF-8B86-D011-B42D-00C04FC964FF', '2')");
  const int64_t now = Count("select CHANGE_TRACKING_CURRENT_VERSION()");
  // Drops the change records up to now, which leaves since older than the oldest version that can
  // still be asked for. The changes after it are incomplete, so the upload must fall back to the
  // whole table instead of sending what is left.
  Run("EXEC sys.sp_emu_cleanup_change_tracking 'T_CARD', " + std::to_string(now));
  Run("update T_SYN_BASETABLE set SYS_CHANGE_VERSION = " + std::to_string(since) + " where F_TABLENAME = 'T_CARD'");
  // T_CLIENT stands at -1 and is taken out of the upload for this call, so that what the server
  // receives can only be T_CARD.
  Run("update T_SYN_BASETABLE set F_ISGO = 0 where F_TABLENAME = 'T_CLIENT'");

  ASSERT_TRUE(SyncCheckToServer(db_, client_));
  Run("update T_SYN_BASETABLE set F_ISGO = 2 where F_TABLENAME = 'T_CLIENT'");

  auto whole = CallsOf(method::SyncAllToServer);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].messages.size(), 2u);
  EXPECT_TRUE(CallsOf(method::SyncToServer).empty());
  // The version stored after the fallback is the current one, so the next upload can go by changes
  // again.
  EXPECT_EQ(Catalogue("SYS_CHANGE_VERSION", "T_CARD"), now);
}

TEST_F(BaseTableSyncTest, WorkerCardHeldLocallyIsRepairedWithoutAskingTheServer) {
  Run("insert into T_WORKER (F_ID, F_NAME, F_CARDID) values ('W1', N'张', '0042')");
  // The local W1 holds card 0042, which the server now gives to W7. The unique index on the card
  // number refuses the insert, and the download itself still reports the failure although the
  // repair follows.
  server_->Script().SetHandler(method::SyncToClient, StreamFor("T_WORKER", {WorkerRow("W7", "Li", "0042", 36)}));

  auto result = SyncCheckBaseTableToLocal(db_, client_);
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message, StartsWith("同步基础表时插入信息失败："));
  EXPECT_THAT(result.error().message, HasSubstr("UNQ_T_WORKER_CARDID"));

  ASSERT_TRUE(BackgroundWorkEnded());
  // The report quotes the repair statement exactly, including the two blanks before WHERE.
  const std::string report = std::string("tenant :") + kTenant +
                             "  修复语句 ：UPDATE T_WORKER SET F_CARDID = NULL  WHERE F_CARDID = '0042' 执行成功";
  EXPECT_EQ(inbox_.All(), (std::vector<nlohmann::json>{{{"chatID", "alert-chat"}, {"content", report}}}));
  EXPECT_THAT(RepairLogText(), HasSubstr(report));
  EXPECT_EQ(Count("select count(*) from T_WORKER where F_ID = 'W1' and F_CARDID is null"), 1);
  // The conflict can be settled from the error text alone: the card is cleared on the local row
  // that holds it, and no statement is asked of the server.
  EXPECT_TRUE(CallsOf(method::GetExecSQLByError).empty());
  // The version stays at 35, so the server is asked for the same changes again. By then the card
  // is free and W7 can be inserted.
  EXPECT_EQ(Catalogue("SYS_CHANGE_VERSION", "T_WORKER"), 35);

  // The next run applies the same batch.
  ASSERT_TRUE(SyncCheckBaseTableToLocal(db_, client_));
  EXPECT_EQ(Count("select count(*) from T_WORKER where F_ID = 'W7' and F_CARDID = '0042'"), 1);
}

TEST_F(BaseTableSyncTest, ACraftedNameIsNoConditionAndTheServerIsAsked) {
  Run("insert into T_WORKER (F_ID, F_NAME, F_CARDID) values ('W1', N'张', '0042')");
  Run("insert into T_WORKER (F_ID, F_NAME, F_CARDID) values ('W7', N'李', '0077')");
  server_->Script().Set(method::GetExecSQLByError, ScriptedReply{});
  // The name as the generator writes it, quotes doubled.
  BaseSqlMsg crafted = WorkerRow("W7", "a'',F_CARDID=F_CARDID,F_X=''b", "0042", 36);
  // W7 exists, so the update runs, and it fails because W1 already holds card 0042.
  const Error failure = FailedBatch({crafted});
  ASSERT_THAT(failure.message, StartsWith("同步基础表时更新数据失败！ "));
  ASSERT_THAT(failure.message, HasSubstr("UNQ_T_WORKER_CARDID"));

  SynHandleError(db_, failure, "浴场T001", "S001", client_);

  const auto asked = CallsOf(method::GetExecSQLByError);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].messages.at(0).value("message", ""), failure.message);
  // Neither worker lost a card, so no local repair ran. The server was asked with the unchanged
  // error text instead.
  EXPECT_EQ(Count("select count(*) from T_WORKER where F_CARDID is null"), 0);
  ASSERT_TRUE(BackgroundWorkEnded());
  EXPECT_TRUE(inbox_.All().empty());  // an empty answer runs nothing and reports nothing
}

TEST_F(BaseTableSyncTest, ServerRepairStatementsRunInOrderAndEachIsReported) {
  ScriptedReply repair;
  // The second statement fails on a table that does not exist. The third needs the row from the
  // first, so the name b proves both that the failure did not stop the list and that the order was
  // kept.
  repair.execSql = {"insert into T_X (F_ID, F_NAME) values ('A', N'a')", "update T_NOPE set F_X = 1",
                    "update T_X set F_NAME = N'b' where F_ID = 'A'"};
  server_->Script().Set(method::GetExecSQLByError, repair);

  // The text names no conflict that could be settled locally, so the server is asked for
  // statements.
  SynHandleError(db_, Error("同步基础表时更新数据失败！ update T_ROOM set F_ID='R1' where F_ID = 'R1'  错误: other"),
                 "浴场T001", "S001", client_);

  EXPECT_EQ(Count("select count(*) from T_X where F_ID = 'A' and F_NAME = N'b'"), 1);
  auto contents = [](const std::vector<nlohmann::json>& alerts) {
    std::vector<std::string> texts;
    for (const auto& a : alerts) texts.push_back(a["content"]);
    std::sort(texts.begin(), texts.end());
    return texts;
  };
  ASSERT_TRUE(BackgroundWorkEnded());
  const auto texts = contents(inbox_.All());
  ASSERT_EQ(texts.size(), 3u);
  const std::string first = std::string("tenant :") + kTenant + "  修复语句 ：" + repair.execSql[0] + " 执行成功";
  const std::string failed = std::string("tenant :") + kTenant + "  修复语句 ：" + repair.execSql[1] + " 执行错误 :";
  const std::string third = std::string("tenant :") + kTenant + "  修复语句 ：" + repair.execSql[2] + " 执行成功";
  // Alerts leave on detached tasks and may overtake one another, so they are compared without
  // regard to order. The order of the statements is checked in the repair log below.
  EXPECT_THAT(texts, ::testing::UnorderedElementsAre(first, StartsWith(failed), third));
  const std::string log = RepairLogText();
  // Finds the last place of each report in the log; the three positions must exist before they can
  // be compared, since npos is the largest value and would pass as a late position.
  const size_t a = log.rfind(first), b = log.rfind(failed), c = log.rfind(third);
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
}

TEST_F(BaseTableSyncTest, AFailedRepairRequestIsAlertedOnce) {
  ScriptedReply broken;
  // The request for repair statements itself fails, so there is nothing to run. A single alert
  // with the server's reason is expected, and the failed request must not lead to another round of
  // repair.
  broken.failure = grpc::Status(grpc::StatusCode::INTERNAL, "no repair today");
  server_->Script().Set(method::GetExecSQLByError, broken);

  SynHandleError(db_, Error("something else failed"), "浴场T001", "S001", client_);

  ASSERT_TRUE(BackgroundWorkEnded());
  const auto alerts = inbox_.All();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_THAT(alerts[0]["content"].get<std::string>(),
              StartsWith(std::string("tenant :") + kTenant + "  根据异常获取修复脚本发生错误 ："));
  EXPECT_THAT(alerts[0]["content"].get<std::string>(), HasSubstr("no repair today"));
}

}  // namespace
}  // namespace orvik
