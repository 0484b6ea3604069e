// Settled bills and open receptions up to the central server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/run_token.h"
#include "integration/bills_faulty_db.h"
#include "integration/bills_peers.h"
#include "store/checkout.h"
#include "sync/checkout_upload.h"
#include "sync/receive_upload.h"

namespace orvik {
namespace {

namespace method = central::method;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::BillPeersTest;
using test::Reply;

// Ids in the order of arrival, so two calls can be compared for sequence as well as content.
std::vector<std::string> BillIds(const central::ReceivedCall& call) {
  std::vector<std::string> ids;
  for (const auto& message : call.messages) ids.push_back(message.value("id", ""));
  return ids;
}

class CheckOutUploadTest : public BillPeersTest {};

// F_ISCHECKED carries a bill through the upload: 0 or null is waiting, 6 is claimed for a batch, 1
// is uploaded. Each run claims and sends at most 50, so 120 bills need three runs and the fourth
// has nothing to do.
TEST_F(CheckOutUploadTest, HundredTwentyBillsGoInRunsOf50_50_20) {
  AddBills(1, 120);
  server_->Script().Set(method::SyncCheckOutToServer, Reply("ok"));
  for (int run = 0; run < 4; ++run) {
    // The growth of the trace counts the requests of this run alone. One query per bill would
    // already take 50 for a full batch, well over the limit of 20.
    const size_t requestsBefore = emulator_->TraceLines().size();
    auto sent = SyncCheckOutToServer(db_, *client_);
    ASSERT_TRUE(sent) << sent.error().message;
    // The rows of a batch are read with a query per table, not per bill.
    EXPECT_LE(emulator_->TraceLines().size() - requestsBefore, 20u) << "run " << run;
  }
  auto calls = CallsOf(method::SyncCheckOutToServer);
  ASSERT_EQ(calls.size(), 3u) << "the fourth run finds nothing and opens no stream";
  EXPECT_EQ(calls[0].messages.size(), 50u);
  EXPECT_EQ(calls[1].messages.size(), 50u);
  EXPECT_EQ(calls[2].messages.size(), 20u);
  // The batch sizes alone would not show one bill sent twice and another left out. 120 messages
  // with 120 different ids mean that each bill went once.
  std::set<std::string> distinct;
  for (const auto& call : calls)
    for (const auto& id : BillIds(call)) distinct.insert(id);
  EXPECT_EQ(distinct.size(), 120u);
  EXPECT_EQ(Count("select count(*) from T_CHECKOUT where F_ISCHECKED = 1"), 120);
  EXPECT_EQ(Count("select count(*) from T_SYN_BASETABLE where F_TABLENAME = 'T_CHECKOUT' and "
                  "not F_LASTDATETIME is null and SYS_CHANGE_VERSION = 0"),
            1);
  // Each bill carries its reception.
  EXPECT_EQ(calls[0].messages[0]["receiveItems"].size(), 1u);
}

// The comparison with "ok" is case-sensitive, so "OK" is a failure. The batch then stays in state
// 6 and the time in T_SYN_BASETABLE stays null.
TEST_F(CheckOutUploadTest, ReplyOtherThanOkLeavesTheBatchClaimedForTheNextRun) {
  AddBills(1, 3);
  server_->Script().Enqueue(method::SyncCheckOutToServer, Reply("OK"));
  auto refused = SyncCheckOutToServer(db_, *client_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "同步账单到服务器失败，返回值不为ok: OK ");
  EXPECT_EQ(Count("select count(*) from T_CHECKOUT where F_ISCHECKED = 6"), 3);
  EXPECT_EQ(Count("select count(*) from T_SYN_BASETABLE where F_TABLENAME = 'T_CHECKOUT' and F_LASTDATETIME is null"),
            1);

  AddBills(4, 1);  // settled meanwhile: waits for the next batch
  server_->Script().Set(method::SyncCheckOutToServer, Reply("ok"));
  ASSERT_TRUE(SyncCheckOutToServer(db_, *client_));
  auto calls = CallsOf(method::SyncCheckOutToServer);
  ASSERT_EQ(calls.size(), 2u);
  // The retry sends the same bills in the same order. B004 is not added although the batch has
  // room for it: a batch left claimed is finished before new bills are claimed.
  EXPECT_EQ(BillIds(calls[1]), BillIds(calls[0]));
  EXPECT_THAT(BillIds(calls[1]), ::testing::UnorderedElementsAre("B001", "B002", "B003"));
  EXPECT_EQ(Count("select count(*) from T_CHECKOUT where F_ISCHECKED = 1"), 3);
  EXPECT_EQ(Count("select count(*) from T_CHECKOUT where F_ID = 'B004' and F_ISCHECKED = 0"), 1);
}

TEST_F(CheckOutUploadTest, OneBillThatCannotBeBuiltHoldsTheBatch) {
  AddBills(1, 5);
  test::FaultyDb faulty(db_);
  // The quoted id does not occur in the claim, which selects by state, so all five bills are
  // claimed before building fails. No stream is opened for the four good bills, and the whole
  // batch waits in state 6.
  faulty.FailWhen("'B003'");  // every statement that reads rows of that bill
  server_->Script().Set(method::SyncCheckOutToServer, Reply("ok"));
  auto held = SyncCheckOutToServer(faulty, *client_);
  ASSERT_FALSE(held);
  EXPECT_THAT(held.error().message, HasSubstr("生成结账脚本出错！"));
  EXPECT_TRUE(CallsOf(method::SyncCheckOutToServer).empty());
  EXPECT_EQ(Count("select count(*) from T_CHECKOUT where F_ISCHECKED = 6"), 5);
}

TEST_F(CheckOutUploadTest, SupersededRunClaimsAndSendsNothing) {
  AddBills(1, 2);
  server_->Script().Set(method::SyncCheckOutToServer, Reply("ok"));
  auto generation = std::make_shared<RunGeneration>();
  // The current generation is 1, so a token made with 0 belongs to an older run and one made with
  // 1 to the current run.
  generation->current = 1;
  auto late = SyncCheckOutToServer(db_, *client_, RunToken(generation, 0));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, kCheckOutRunSuperseded);
  EXPECT_EQ(Count("select count(*) from T_CHECKOUT where F_ISCHECKED = 0 or F_ISCHECKED is null"), 2);
  // A batch left claimed is the current run's to send; the late run would send it a second time.
  Run(kClaimCheckOutSql);
  // This time there is nothing to claim, so the token must also be checked on the way to sending a
  // batch that was claimed earlier.
  late = SyncCheckOutToServer(db_, *client_, RunToken(generation, 0));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, kCheckOutRunSuperseded);
  EXPECT_EQ(Count("select count(*) from T_CHECKOUT where F_ISCHECKED = 6"), 2);
  EXPECT_TRUE(CallsOf(method::SyncCheckOutToServer).empty());
  ASSERT_TRUE(SyncCheckOutToServer(db_, *client_, RunToken(generation, 1)));
  EXPECT_EQ(Count("select count(*) from T_CHECKOUT where F_ISCHECKED = 1"), 2);
}

TEST_F(CheckOutUploadTest, BillsClaimedWhileABatchIsInFlightAreNotMarkedUploaded) {
  AddBills(1, 2);
  // While the server handles the batch, another run (one that was superseded, say) claims the
  // bills settled meanwhile.
  server_->Script().SetHandler(method::SyncCheckOutToServer, [&](const central::ReceivedCall&) {
    // The handler runs while the upload waits for its reply, so B003 and B004 enter state 6 after
    // the batch was read but before it is marked.
    AddBills(3, 2);
    Run(kClaimCheckOutSql);
    return Reply("ok");
  });
  ASSERT_TRUE(SyncCheckOutToServer(db_, *client_));
  // The final mark has to name the bills that were sent. Marking everything in state 6 would also
  // set B003 and B004 to 1, and they would never reach the server.
  EXPECT_EQ(Count("select count(*) from T_CHECKOUT where F_ISCHECKED = 1 and F_ID in ('B001', 'B002')"), 2);
  EXPECT_EQ(Count("select count(*) from T_CHECKOUT where F_ISCHECKED = 6 and F_ID in ('B003', 'B004')"), 2)
      << "never sent, so still claimed";
}

TEST_F(CheckOutUploadTest, OkFromAServerThatClosedBeforeTheLastBillIsNoSuccess) {
  // The server answers "ok" after the first bill and closes the stream: the bills after it
  // never left. Bills large enough that the later sends meet the closed stream.
  AddBills(1, 3);
  // Each bill gets 1,500 consumptions, from C1-0000 to C1-1499 for the first. They are inserted
  // 500 at a time because SQL Server takes at most 1,000 rows in one values list.
  for (int bill = 1; bill <= 3; ++bill) {
    for (int first = 0; first < 1500; first += 500) {
      std::string values;
      for (int i = first; i < first + 500; ++i)
        values += fmt::format("{}('C{}-{:04}', 'R{:03}', 1)", values.empty() ? "" : ",", bill, i, bill);
      Run("insert into T_CONSUME (F_ID, F_RECEIVEID, F_AMOUNT) values " + values);
    }
  }
  // The early reply is used for the first call only; the one given to Set answers the call after
  // it.
  central::ScriptedReply early = Reply("ok");
  early.answerAfter = 1;
  server_->Script().Enqueue(method::SyncCheckOutToServer, early);
  server_->Script().Set(method::SyncCheckOutToServer, Reply("ok"));

  auto unsent = SyncCheckOutToServer(db_, *client_);
  // An "ok" is not enough on its own: each send must have succeeded too. All three bills stay
  // claimed, even the first, which did arrive, so the next run delivers that one a second time.
  ASSERT_FALSE(unsent);
  EXPECT_EQ(unsent.error().message, "同步账单到服务器失败，有账单未发送成功");
  EXPECT_EQ(Count("select count(*) from T_CHECKOUT where F_ISCHECKED = 6"), 3);

  ASSERT_TRUE(SyncCheckOutToServer(db_, *client_));
  EXPECT_EQ(CallsOf(method::SyncCheckOutToServer).back().messages.size(), 3u) << "the whole batch again";
  EXPECT_EQ(Count("select count(*) from T_CHECKOUT where F_ISCHECKED = 1"), 3);
}

class ReceiveUploadTest : public BillPeersTest {
 protected:
  // Sets the emulator's change tracking counter, and the next change gets the number after it:
  // after SetVersion(1000) the following insert is version 1001.
  void SetVersion(int64_t version) { Run(fmt::format("EXEC sys.sp_emu_set_change_tracking_version {}", version)); }
  // The version up to which reception changes have been sent. The next window starts just after
  // it.
  int64_t StoredVersion() {
    return Count("select SYS_CHANGE_VERSION from T_SYN_BASETABLE where F_TABLENAME = 'T_RECEIVE'");
  }
};

// The first window runs from 1000 to 1500 and holds RA (1001), RB (1002) and the delete of RD
// (1401); RB already has a bill and is skipped. The second would reach 2000 but stops at the
// current version, 1800, and includes it, so RE is sent. Recording 2000 would skip the changes
// from 1801 on.
TEST_F(ReceiveUploadTest, WindowOf500VersionsSkipsSettledAndSendsDeletes) {
  // Inserted before the counter is set to 1000, so only its later delete falls into a window.
  Run("insert into T_RECEIVE (F_ID, F_SHOPID) values ('RD', 'S001')");
  SetVersion(1000);
  Run("update T_SYN_BASETABLE set SYS_CHANGE_VERSION = 1000 where F_TABLENAME = 'T_RECEIVE'");
  Run("insert into T_RECEIVE (F_ID, F_SHOPID) values ('RA', 'S001')");                           // 1001
  Run("insert into T_RECEIVE (F_ID, F_SHOPID, F_CHECKOUTID) values ('RB', 'S001', 'BX')");        // settled
  SetVersion(1400);
  Run("delete from T_RECEIVE where F_ID = 'RD'");                                                 // 1401
  SetVersion(1700);
  Run("insert into T_RECEIVE (F_ID, F_SHOPID) values ('RC', 'S001')");                           // 1701
  SetVersion(1799);
  Run("insert into T_RECEIVE (F_ID, F_SHOPID) values ('RE', 'S001')");                           // 1800
  server_->Script().Set(method::SyncReceiveToServer, Reply("ok"));

  ASSERT_TRUE(SyncReceiveToServer(db_, *client_));
  EXPECT_EQ(StoredVersion(), 1500);
  ASSERT_TRUE(SyncReceiveToServer(db_, *client_));
  EXPECT_EQ(StoredVersion(), 1800);
  // Unlike the bill upload, a run without changes still opens a stream and waits for the reply.
  ASSERT_TRUE(SyncReceiveToServer(db_, *client_)) << "no change: an empty stream";
  EXPECT_EQ(StoredVersion(), 1800);

  auto calls = CallsOf(method::SyncReceiveToServer);
  ASSERT_EQ(calls.size(), 3u);
  auto byId = [](const central::ReceivedCall& call) {
    std::map<std::string, nlohmann::json> out;
    for (const auto& message : call.messages) out[message.value("id", "")] = message;
    return out;
  };
  auto first = byId(calls[0]);
  // Checked before the lookups below, because operator[] on a map would add an empty entry for a
  // missing id.
  ASSERT_THAT(first, ::testing::SizeIs(2));
  ASSERT_TRUE(first.contains("RA") && first.contains("RD"));
  EXPECT_EQ(first["RA"]["sqlMsg"]["tableName"], "T_RECEIVE");
  // The condition on F_CHECKOUTID limits the delete to a reception that has no bill where the
  // statement is run. A deleted reception has no child tables to send.
  EXPECT_EQ(first["RD"]["sqlMsg"]["deleteSql"],
            "delete from T_RECEIVE where F_ID = 'RD' and (F_CHECKOUTID is null or F_CHECKOUTID='')");
  EXPECT_FALSE(first["RD"].contains("tableItems"));
  auto second = byId(calls[1]);
  EXPECT_THAT(second, ::testing::SizeIs(2));
  EXPECT_TRUE(second.contains("RC") && second.contains("RE"));
  EXPECT_TRUE(calls[2].messages.empty());
}

TEST_F(ReceiveUploadTest, DeleteIDsAreActedOnWhateverTheReplyAndRefusedWhenMalformed) {
  Run("insert into T_RECEIVE (F_ID, F_SHOPID, F_CHECKOUTID) values ('R7', 'S001', 'B1'), ('R''8', 'S001', 'B1'), "
      "('R9', 'S001', 'B1')");
  const int64_t before = StoredVersion();
  // The reply lists ids as quoted SQL literals, with a quote inside an id doubled. The deletes are
  // carried out although "busy" makes the run fail, and the window stays where it was.
  server_->Script().Enqueue(method::SyncReceiveToServer, Reply("busy", "'R7', 'R''8'"));
  auto failed = SyncReceiveToServer(db_, *client_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "同步接待单到服务器失败，返回值不为ok: busy ");
  EXPECT_EQ(Count("select count(*) from T_RECEIVE where F_ID in ('R7', 'R''8')"), 0);
  EXPECT_EQ(Count("select count(*) from T_RECEIVE where F_ID = 'R9'"), 1);
  EXPECT_EQ(StoredVersion(), before) << "the window is not recorded";

  // Text after the literals makes the whole list invalid, so even R9, well formed at its start, is
  // kept. The run fails although the reply says "ok".
  server_->Script().Enqueue(method::SyncReceiveToServer, Reply("ok", "'R9') or 1=1 --"));
  auto refused = SyncReceiveToServer(db_, *client_);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message, HasSubstr("删除本地接待单出错，单号:'R9') or 1=1 -- 错误："));
  EXPECT_EQ(Count("select count(*) from T_RECEIVE where F_ID = 'R9'"), 1);
}

TEST_F(ReceiveUploadTest, MoreDeleteIDsThanOneRequestTakesAreAllDeleted) {
  // SQL Server takes 2,100 parameters per request at most.
  std::string deleteIDs;
  // Five rounds of 500 give D0000 to D2499. The values start afresh in each round while deleteIDs
  // grows across all of them, so one reply carries 2,500 ids and the deletes have to be split.
  for (int first = 0; first < 2500; first += 500) {
    std::string values;
    for (int i = first; i < first + 500; ++i) {
      values += fmt::format("{}('D{:04}', 'S001', 'B1')", values.empty() ? "" : ",", i);
      deleteIDs += fmt::format("{}'D{:04}'", deleteIDs.empty() ? "" : ",", i);
    }
    Run("insert into T_RECEIVE (F_ID, F_SHOPID, F_CHECKOUTID) values " + values);
  }
  Run("insert into T_RECEIVE (F_ID, F_SHOPID, F_CHECKOUTID) values ('Kept', 'S001', 'B1')");
  server_->Script().Enqueue(method::SyncReceiveToServer, Reply("ok", deleteIDs));
  auto deleted = SyncReceiveToServer(db_, *client_);
  // The error for a failed delete quotes the id list, so the output is cut to 300 characters.
  ASSERT_TRUE(deleted) << deleted.error().message.substr(0, 300);
  EXPECT_EQ(Count("select count(*) from T_RECEIVE"), 1);
}

TEST_F(ReceiveUploadTest, FailedReplyKeepsTheWindow) {
  // Starting at the current version leaves all earlier changes out of the window, so RX, at start
  // + 1, is the only one in it.
  const int64_t start = Count("select CHANGE_TRACKING_CURRENT_VERSION()");
  Run(fmt::format("update T_SYN_BASETABLE set SYS_CHANGE_VERSION = {} where F_TABLENAME = 'T_RECEIVE'", start));
  Run("insert into T_RECEIVE (F_ID, F_SHOPID) values ('RX', 'S001')");
  central::ScriptedReply broken;
  broken.failure = grpc::Status(grpc::StatusCode::UNAVAILABLE, "down");
  server_->Script().Enqueue(method::SyncReceiveToServer, broken);
  auto failed = SyncReceiveToServer(db_, *client_);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message, HasSubstr("同步未结帐单接收返回值时出错:"));
  EXPECT_EQ(StoredVersion(), start);
  server_->Script().Set(method::SyncReceiveToServer, Reply("ok"));
  ASSERT_TRUE(SyncReceiveToServer(db_, *client_));
  auto calls = CallsOf(method::SyncReceiveToServer);
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_EQ(calls[0].messages.size(), 1u);
  // The server did receive RX the first time, but without a good reply the version is not
  // recorded, so the same message goes out again.
  EXPECT_EQ(calls[1].messages, calls[0].messages) << "the same window again";
  EXPECT_EQ(StoredVersion(), start + 1);
}

TEST_F(ReceiveUploadTest, SupersededRunRecordsNoWindow) {
  const int64_t start = Count("select CHANGE_TRACKING_CURRENT_VERSION()");
  Run(fmt::format("update T_SYN_BASETABLE set SYS_CHANGE_VERSION = {} where F_TABLENAME = 'T_RECEIVE'", start));
  Run("insert into T_RECEIVE (F_ID, F_SHOPID) values ('RX', 'S001')");
  server_->Script().Set(method::SyncReceiveToServer, Reply("ok"));
  auto generation = std::make_shared<RunGeneration>();
  generation->current = 1;
  // The token is one generation behind, so the run must fail and leave the version alone even
  // though the server would answer "ok". Whether anything was sent is not checked here.
  auto late = SyncReceiveToServer(db_, *client_, RunToken(generation, 0));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, kReceiveRunSuperseded);
  EXPECT_EQ(StoredVersion(), start) << "its window may lie behind the current run's";
  // The current run still finds RX in its window, so the late run has cost nothing.
  ASSERT_TRUE(SyncReceiveToServer(db_, *client_, RunToken(generation, 1)));
  EXPECT_EQ(StoredVersion(), start + 1);
}

}  // namespace
}  // namespace orvik
