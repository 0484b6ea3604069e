// The operation log and the number counters on the shop database fixture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fixtures/shop_database.h"
#include "store/accessor_on.h"
#include "store/auto_id.h"
#include "store/update_log.h"

namespace orvik {
namespace {

using test::EmulatorProcess;
using ::testing::HasSubstr;

// Follows upload log rows through their states in F_IsUpload: 0 or null is new, 6 is claimed for
// sending and 1 is uploaded. SetSyncData claims, GetNeedSyncData reads the claimed rows, and
// SetUploadEnd or ClearWaitData finishes them, while two prunings remove old ones. The later tests
// cover number counters, keyed by id and shop, which a server's answer may raise but not lower.
// The log tests empty their table first; the counter fixture seeds its rows once, so changes made
// by one test are seen by the next.
class OperationLogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { emulator_ = new EmulatorProcess(test::ShopDatabaseOptions()); }
  static void TearDownTestSuite() { delete emulator_; }
  void SetUp() override {
    ASSERT_TRUE(db_.Open(emulator_->ConnectionString()));
    ASSERT_TRUE(db_.Exec("delete from T_UPDATELOG"));
  }

  // `count` log rows of one kind, `daysAgo` days old, in one statement.
  void AddRows(int count, int daysAgo, const std::string& state, const std::string& table = "T_RECEIVE",
               const std::string& operation = "开单") {
    // The state goes into the SQL unquoted, so the text "NULL" gives a real null. Subtracting a
    // whole number from GETDATE() goes back that many days. Keys restart at K0 on each call, so
    // they repeat between calls.
    std::string values;
    for (int i = 0; i < count; ++i) {
      if (!values.empty()) values += ",";
      values += fmt::format("('S001', '{}', 'K{}', N'{}', GETDATE() - {}, {})", table, i, operation, daysAgo, state);
    }
    // In a helper, a fatal assertion returns from the helper alone: the test is marked failed but
    // its body carries on.
    ASSERT_TRUE(
        db_.Exec("insert into T_UPDATELOG (F_SHOPID, F_TABLENAME, F_KEYID, F_OPERATION, F_DATETIME, "
                 "F_IsUpload) values " +
                 values));
  }
  // A failed count becomes -1, which no expectation here can match.
  int64_t Count(const std::string& condition) { return CountWhere<SQLUpdateLog>(db_, condition).value_or(-1); }

  static EmulatorProcess* emulator_;
  Database db_;
  // Bound to db_ before SetUp opens it, so it must be declared after db_ and use the handle as it
  // is at the time of each call.
  SQLUpdateLog log_ = AccessorOn<SQLUpdateLog>(db_);
};
EmulatorProcess* OperationLogTest::emulator_ = nullptr;

TEST_F(OperationLogTest, ClaimsAtMost300NullCountingAsNew) {
  // 250 rows with 0 and 100 with null make 350 waiting. The first claim takes 300 and the second
  // the other 50, while the five uploaded rows are left alone.
  AddRows(250, 1, "0");
  AddRows(100, 1, "NULL");
  AddRows(5, 1, "1");
  ASSERT_TRUE(log_.SetSyncData());
  // Counts the rows already claimed, not those still waiting: 300 after one claim, 350 after two.
  EXPECT_EQ(log_.GetNeedUploadCount(), 300);
  ASSERT_TRUE(log_.SetSyncData()) << "a second claim takes the rest";
  EXPECT_EQ(log_.GetNeedUploadCount(), 350);
  EXPECT_EQ(Count("F_IsUpload = 1"), 5);

  auto claimed = log_.GetNeedSyncData();
  ASSERT_TRUE(claimed) << claimed.error().message;
  ASSERT_EQ(claimed->size(), 350u);
  EXPECT_EQ((*claimed)[0].IsUpload, 6);
  EXPECT_EQ((*claimed)[0].ShopID, "S001");
  EXPECT_EQ((*claimed)[0].Operation, "开单");
  EXPECT_EQ((*claimed)[0].Remark, "") << "a null text reads empty";

  ASSERT_TRUE(log_.SetUploadEnd());
  EXPECT_EQ(log_.GetNeedUploadCount(), 0);
  // The 350 claimed rows join the five that were uploaded from the start.
  EXPECT_EQ(Count("F_IsUpload = 1"), 355);
}

TEST_F(OperationLogTest, ClearWaitDataDeletesOnlyTheGivenRowsStillClaimed) {
  AddRows(3, 1, "6");
  AddRows(2, 1, "0");
  auto claimed = log_.GetNeedSyncData();
  ASSERT_TRUE(claimed);
  ASSERT_EQ(claimed->size(), 3u);
  std::vector<std::string> ids{(*claimed)[0].ID, (*claimed)[1].ID};  // the third was not sent
  auto unclaimed = db_.QueryRows("select F_ID from T_UPDATELOG where F_IsUpload = 0");
  ASSERT_TRUE(unclaimed);
  // Adds the id of a row in state 0, to prove that being in the list is not enough: the delete
  // also requires state 6.
  ids.push_back(unclaimed->rows.at(0).at(0).AsText());
  ASSERT_TRUE(log_.ClearWaitData(ids));
  // The trace is read before the counts below, since each count sends a statement of its own and
  // would become the last line.
  EXPECT_THAT(emulator_->TraceLines().back(), HasSubstr("Delete from T_UPDATELOG WHERE F_IsUpload = 6 and F_ID in ("));
  // Of five rows, the two claimed ones in the list are gone. One claimed row and both new ones
  // remain.
  EXPECT_EQ(Count("1 = 1"), 3);
  EXPECT_EQ(Count("F_IsUpload = 6"), 1);
  EXPECT_EQ(Count("F_IsUpload = 0"), 2);
}

TEST_F(OperationLogTest, PruningKeepsClientSupplementAndAmendedBills) {
  AddRows(1, 61, "1");  // uploaded, old: goes in both prunings
  AddRows(1, 61, "0");  // never uploaded, old: only the full pruning
  AddRows(1, 61, "NULL");
  AddRows(1, 61, "6");
  AddRows(1, 365, "1", "T_CLIENT");  // kept kinds
  AddRows(1, 365, "1", "T_SUPPLEMENT");
  AddRows(1, 365, "1", "T_CHECKOUT", "结账后改单");
  AddRows(1, 365, "1", "T_CHECKOUT", "删单");
  AddRows(1, 10, "1");  // young

  // Nine rows go in and one leaves: the T_RECEIVE row that is both uploaded and older than 60
  // days.
  ASSERT_TRUE(log_.ClearData());
  EXPECT_EQ(Count("1 = 1"), 8);
  EXPECT_EQ(Count("F_DATETIME < GETDATE() - 60 and F_IsUpload = 1 and F_TABLENAME = 'T_RECEIVE'"), 0);

  // Takes the three old T_RECEIVE rows in states 0, null and 6. Left are the two kept tables, the
  // two T_CHECKOUT rows, kept for their operation text, and the row ten days old.
  EXPECT_EQ(log_.ClearAllNotClientData(), 3);
  EXPECT_EQ(Count("1 = 1"), 5);
  EXPECT_EQ(Count("F_TABLENAME = 'T_CLIENT'"), 1);
  EXPECT_EQ(Count("F_TABLENAME = 'T_SUPPLEMENT'"), 1);
  EXPECT_EQ(Count("F_TABLENAME = 'T_CHECKOUT'"), 2);
}

TEST_F(OperationLogTest, PruningRunsInStatementsOf2000) {
  // SQL Server accepts at most 1000 rows in one VALUES list, so the 4500 old rows are added in
  // parts. The states are mixed because this pruning must not look at them.
  AddRows(1000, 70, "0");
  AddRows(1000, 70, "1");
  AddRows(1000, 70, "6");
  AddRows(1000, 70, "NULL");
  AddRows(500, 70, "0");
  AddRows(7, 3, "0");
  // Marks where the trace stands now, so that the search below covers what runs from here on.
  size_t traced = emulator_->TraceLines().size();
  EXPECT_EQ(log_.ClearAllNotClientData(), 4500);
  EXPECT_EQ(Count("1 = 1"), 7);
  auto lines = emulator_->TraceLines();
  int statements = 0;
  for (size_t i = traced; i < lines.size(); ++i)
    if (lines[i].find("delete top(2000) from T_UPDATELOG") != std::string::npos) ++statements;
  EXPECT_EQ(statements, 4) << "2000, 2000, 500, then one that deletes nothing";

  EXPECT_EQ(log_.ClearAllNotClientData(), 0) << "nothing old: one statement, 0";
}

// A counter of shop S001 as the server answers it: its id and value.
SQLAutoID ServerCounter(std::string id, int32_t value) {
  SQLAutoID counter;
  counter.Id = std::move(id);
  counter.Value = value;
  counter.ShopId = "S001";
  return counter;
}

class AutoIdTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // CheckOut exists in both shops with different values, so a lookup or update that ignored the
    // shop would show up.
    emulator_ = new EmulatorProcess(test::ShopDatabaseOptions(
        "INSERT INTO T_AUTOID (F_ID, F_TYPE, F_VALUE, F_FORMAT, F_REMARK, F_SHOPID) VALUES "
        "('CheckOut', 1, 100, 'yyMMdd0000', N'账单号', 'S001'), ('Receive', 2, 50, '0000', N'接待号', 'S001'), "
        "('CheckOut', 1, 7, 'yyMMdd0000', N'账单号', 'S002')"));
  }
  static void TearDownTestSuite() { delete emulator_; }
  void SetUp() override { ASSERT_TRUE(db_.Open(emulator_->ConnectionString())); }

  static EmulatorProcess* emulator_;
  Database db_;
  SQLAutoID counters_ = AccessorOn<SQLAutoID>(db_);
};
EmulatorProcess* AutoIdTest::emulator_ = nullptr;

TEST_F(AutoIdTest, ReadsByShopAndById) {
  auto mine = counters_.GetNeedSyncByShop("S001");
  ASSERT_TRUE(mine) << mine.error().message;
  // Holds while S001 has just its two seeded counters, so this test has to run before those that
  // add more to that shop.
  EXPECT_EQ(mine->size(), 2u);
  EXPECT_EQ(counters_.GetByShop("S002")->size(), 1u);
  auto receive = counters_.GetByIDShop("Receive", "S001");
  ASSERT_TRUE(receive);
  EXPECT_EQ(receive->Value, 50);
  EXPECT_EQ(receive->Format, "0000");
  EXPECT_EQ(receive->Remark, "接待号");
  // Receive is seeded for S001 alone. A missing counter is a not-found error, not a counter with
  // value 0.
  auto none = counters_.GetByIDShop("Receive", "S002");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().IsNotFound());
}

TEST_F(AutoIdTest, SaveListUpdatesValuesAndInsertsMissingCounters) {
  // The first entry meets an existing counter and differs from it in type, format and remark as
  // well as value. The other two are new, and the quote in O'Brien would break a statement that
  // pasted the id in unescaped.
  std::vector<SQLAutoID> fromServer{
      {.Id = "CheckOut", .AutoIdType = 9, .Value = 120, .Format = "other", .Remark = "x", .ShopId = "S001"},
      {.Id = "Card", .AutoIdType = 3, .Value = 5, .Format = "C000", .Remark = "卡号", .ShopId = "S001"},
      {.Id = "O'Brien", .AutoIdType = 4, .Value = 1, .Format = "", .Remark = "", .ShopId = "S001"},
  };
  ASSERT_TRUE(counters_.SaveList(fromServer));

  auto checkout = counters_.GetByIDShop("CheckOut", "S001");
  ASSERT_TRUE(checkout);
  EXPECT_EQ(checkout->Value, 120);
  EXPECT_EQ(checkout->AutoIdType, 1) << "only the value of an existing counter changes";
  EXPECT_EQ(checkout->Format, "yyMMdd0000");
  EXPECT_EQ(counters_.GetByIDShop("CheckOut", "S002")->Value, 7) << "another shop's counter is untouched";

  auto card = counters_.GetByIDShop("Card", "S001");
  ASSERT_TRUE(card) << card.error().message;
  EXPECT_EQ(card->AutoIdType, 3);
  EXPECT_EQ(card->Value, 5);
  EXPECT_EQ(card->Format, "C000");
  EXPECT_EQ(card->Remark, "卡号");
  EXPECT_EQ(counters_.GetByIDShop("O'Brien", "S001")->Value, 1);

  // Raised from 1 to 2, since saving an equal value would leave no trace of an update.
  fromServer[2].Value = 2;
  ASSERT_TRUE(counters_.SaveList(fromServer)) << "a second save updates the inserted counters";
  EXPECT_EQ(counters_.GetByIDShop("O'Brien", "S001")->Value, 2);
  // CheckOut and Receive from the seed, plus Card and O'Brien. The second save must not have
  // inserted them again.
  EXPECT_EQ(counters_.GetByShop("S001")->size(), 4u);
}

TEST_F(AutoIdTest, SaveListNeverLowersACounter) {
  // The till may have taken numbers since the agent read the counters: an answer below the
  // local value is one of those numbers, handed out again if written.
  ASSERT_TRUE(
      db_.Exec("insert into T_AUTOID (F_ID, F_TYPE, F_VALUE, F_SHOPID) values "
               "('Ahead', 1, 120, 'S001'), ('Level', 1, 60, 'S001'), ('Blank', 1, NULL, 'S001')"));
  ::testing::internal::CaptureStderr();
  // One case for each outcome: 90 against 120 is lower and ignored, 60 against 60 is equal and
  // ignored, 5 against null is written.
  ASSERT_TRUE(counters_.SaveList({ServerCounter("Ahead", 90), ServerCounter("Level", 60), ServerCounter("Blank", 5)}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "a counter at or above the answer is no failure";
  EXPECT_EQ(counters_.GetByIDShop("Ahead", "S001")->Value, 120);
  EXPECT_EQ(counters_.GetByIDShop("Level", "S001")->Value, 60);
  EXPECT_EQ(counters_.GetByIDShop("Blank", "S001")->Value, 5) << "an empty counter is raised";
  // An update held back by a higher local value changes no row, just as for a missing counter. The
  // two must be told apart, or the counter would be inserted a second time.
  auto rows = db_.QueryRows("select count(*) from T_AUTOID where F_ID in ('Ahead', 'Level', 'Blank')");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->rows[0][0].AsInt64().value_or(-1), 3) << "no second row for a counter left as it was";
}

TEST_F(AutoIdTest, SaveListWritesTheAnswerWhereTheCounterStillHoldsTheValueSent) {
  ASSERT_TRUE(
      db_.Exec("insert into T_AUTOID (F_ID, F_TYPE, F_VALUE, F_SHOPID) values "
               "('Reset', 1, 100, 'S001'), ('Taken', 1, 62, 'S001'), ('Behind', 1, 30, 'S001')"));
  // Sent at 100, 60 and 30; the till has since taken two numbers of Taken.
  const std::vector<SQLAutoID> sent{ServerCounter("Reset", 100), ServerCounter("Taken", 60),
                                    ServerCounter("Behind", 30)};
  ASSERT_TRUE(counters_.SaveList({ServerCounter("Reset", 5), ServerCounter("Taken", 10), ServerCounter("Behind", 40)},
                                 sent));
  EXPECT_EQ(counters_.GetByIDShop("Reset", "S001")->Value, 5) << "the server's value, lower included";
  EXPECT_EQ(counters_.GetByIDShop("Taken", "S001")->Value, 62) << "moved by the till: only raised";
  EXPECT_EQ(counters_.GetByIDShop("Behind", "S001")->Value, 40);
}

TEST_F(AutoIdTest, SaveListSkipsCountersItCannotWrite) {
  ::testing::internal::CaptureStderr();
  // A value for the counter id that overflows its column fails the insert; the next counter still goes in.
  ASSERT_TRUE(counters_.SaveList({ServerCounter(std::string(40, 'L'), 1), ServerCounter("After", 3)}));
  // SaveList reported success although one counter failed, so the log line on stderr is where the
  // failure can be seen.
  std::string stdLog = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(stdLog, HasSubstr("插入autoId表出错，id:  " + std::string(40, 'L') + " "));
  EXPECT_EQ(counters_.GetByIDShop("After", "S001")->Value, 3);
}

// A default-made accessor has no handle, and the whole call is refused. That differs from a single
// counter that cannot be written, which is logged and passed over.
TEST(AutoIdWithoutHandle, SaveListRefusesAndWritesNothing) {
  auto saved = SQLAutoID{}.SaveList({ServerCounter("CheckOut", 1)});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "批量保存autoId表出错，数据连接为空！");
}

TEST(AutoIdFailedUpdate, IsLoggedAndNotFollowedByAnInsert) {
  // A closed handle fails every statement: nothing may be inserted after a failed update.
  Database closed;
  ::testing::internal::CaptureStderr();
  // The handle is present but was never opened, so SaveList gets past its check for a missing one
  // and fails at the update. It still returns success, as failures of single counters do not stop
  // the list.
  EXPECT_TRUE(AccessorOn<SQLAutoID>(closed).SaveList({ServerCounter("CheckOut", 1)}));
  std::string stdLog = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(stdLog, HasSubstr("更新autoId表出错，id:  CheckOut "));
  EXPECT_THAT(stdLog, ::testing::Not(HasSubstr("插入autoId表出错")));
}

}  // namespace
}  // namespace orvik
