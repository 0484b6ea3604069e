// Bills and receptions as messages, and the pruning of old bills, on the shop database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "integration/bills_fixture.h"
#include "store/checkout_message.h"
#include "store/clear_local_checkout.h"
#include "store/receive_message.h"

namespace orvik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::EmulatorProcess;

// One table message in short: table, parent link, and either its row count or its delete form.
std::string Summary(const syn::base::table::TableSQLMsg& table) {
  // The text starts with the name the table message itself carries. The expected strings compare
  // it by exact letter case.
  std::string text = table.tablename();
  // The link part appears only when the message names a link column. The payments of a bill have
  // none, so they read "T_CHECKOUTPAYMENT | rows 3".
  if (!table.fkcolname().empty()) text += " " + table.fkcolname() + "=" + table.fkcolvalue();
  // The delete form is one single item with delete text. A table with one ordinary row also has
  // one item, but its delete text is empty, so it reads "rows 1".
  if (table.baseitems_size() == 1 && !table.baseitems(0).deletesql().empty()) {
    // EXPECT rather than ASSERT, because gtest's fatal checks can only return from a void function
    // and this one returns a string.
    EXPECT_EQ(table.baseitems(0).tablename(), table.tablename());
    EXPECT_TRUE(table.baseitems(0).insertsql().empty());
    return text + " | " + table.baseitems(0).deletesql();
  }
  return text + " | rows " + std::to_string(table.baseitems_size());
}

// Keeps the order of the message, so a test that compares the result with ElementsAre checks the
// order of the tables as well as their content.
std::vector<std::string> Summaries(const ReceiveMsg& message) {
  std::vector<std::string> out;
  for (const auto& table : message.tableitems()) out.push_back(Summary(table));
  return out;
}

// One emulator process serves a whole suite, and each test opens its own connection to it and
// empties the bill tables first. Tests therefore share the server but no bills or receptions. A
// derived fixture is a suite of its own to gtest, so it runs SetUpTestSuite again and gets a new
// process.
class BillMessageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { emulator_ = new EmulatorProcess(test::BillDatabaseOptions()); }
  static void TearDownTestSuite() { delete emulator_; }
  void SetUp() override {
    ASSERT_TRUE(db_.Open(emulator_->ConnectionString()));
    // Only these tables are emptied. T_WORKERQUEUEPARAMETER is not among them, so a day count set
    // by one test is still there for the next, and a test that depends on it has to set it first.
    for (const char* table : {"T_CHECKOUT", "T_RECEIVE", "T_CONSUME", "T_CONSUMEWORKER", "T_CONSUMEDETAIL",
                              "T_CONSUMENOTE", "T_CLOCKNOTE", "T_RECEIVEMEMO", "T_RECEIVEPACKAGE", "T_CREDIT",
                              "T_CHECKOUTPAYMENT"}) {
      Run(std::string("delete from ") + table);
    }
  }
  // The ASSERT leaves only this helper. In a test body the statements after a failed Run still
  // execute, though the test is reported as failed; in SetUp a failure keeps gtest from starting
  // the body.
  void Run(const std::string& sql) { ASSERT_TRUE(db_.Exec(sql)) << sql; }
  // A plain, case-sensitive search through the trace. Nothing in this fixture clears the trace
  // between tests, so a check that a text is absent needs an id that no other test puts in such a
  // statement.
  bool Traced(const std::string& text) {
    for (const auto& line : emulator_->TraceLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  static EmulatorProcess* emulator_;
  Database db_;
};
EmulatorProcess* BillMessageTest::emulator_ = nullptr;

// C1 has a detail but no note, C2 has two notes but no detail, and C3 has neither, so both forms
// of each child table are covered. In the same way CW1 has a clock note and CW2 has none.
TEST_F(BillMessageTest, ReceptionWithConsumptionsGivesTheTablesInOrder) {
  Run("insert into T_RECEIVE (F_ID, F_SHOPID, F_DATETIME) values ('R1', 'S001', GETDATE())");
  Run("insert into T_CONSUME (F_ID, F_RECEIVEID, F_AMOUNT) values ('C1', 'R1', 1), ('C2', 'R1', 2), ('C3', 'R1', 3)");
  Run("insert into T_CONSUMEWORKER (F_ID, F_CONSUMEID, F_RECEIVEID) values ('CW1', 'C1', 'R1'), ('CW2', 'C2', 'R1')");
  Run("insert into T_CONSUMEDETAIL (F_ID, F_CONSUMEID) values ('D1', 'C1')");
  Run("insert into T_CONSUMENOTE (F_ID, F_CONSUMEID) values ('N2', 'C2'), ('N2b', 'C2')");
  Run("insert into T_CLOCKNOTE (F_ID, F_CONSUMEWORKERID) values ('K1', 'CW1')");
  Run("insert into T_RECEIVEMEMO (F_ID, F_RECEIVEID) values ('M1', 'R1')");

  ReceiveMsg message;
  auto built = GetReceiveMsg(db_, "R1", message);
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_EQ(message.id(), "R1");
  EXPECT_EQ(message.checkoutid(), "");
  EXPECT_EQ(message.sqlmsg().tablename(), "T_RECEIVE");
  EXPECT_THAT(message.sqlmsg().insertsql(), HasSubstr("'R1'"));
  // Consumptions come first, then detail and note for each consumption in turn, then the workers,
  // a clock note entry for each worker, and last packages and memos: 1 + 3*2 + 1 + 2 + 1 + 1 = 12
  // entries. A child table without rows is not left out but becomes a delete by its parent's id.
  EXPECT_THAT(Summaries(message),
              ElementsAre("T_CONSUME F_RECEIVEID=R1 | rows 3",
                          "T_CONSUMEDETAIL F_CONSUMEID=C1 | rows 1",
                          "T_CONSUMENOTE F_CONSUMEID=C1 | Delete From T_CONSUMENOTE where F_CONSUMEID = 'C1'",
                          "T_CONSUMEDETAIL F_CONSUMEID=C2 | Delete From T_CONSUMEDETAIL where F_CONSUMEID = 'C2'",
                          "T_CONSUMENOTE F_CONSUMEID=C2 | rows 2",
                          "T_CONSUMEDETAIL F_CONSUMEID=C3 | Delete From T_CONSUMEDETAIL where F_CONSUMEID = 'C3'",
                          "T_CONSUMENOTE F_CONSUMEID=C3 | Delete From T_CONSUMENOTE where F_CONSUMEID = 'C3'",
                          "T_CONSUMEWORKER F_RECEIVEID=R1 | rows 2",
                          "T_CLOCKNOTE F_CONSUMEWORKERID=CW1 | rows 1",
                          "T_CLOCKNOTE F_CONSUMEWORKERID=CW2 | Delete From T_CLOCKNOTE where F_CONSUMEWORKERID = 'CW2'",
                          "T_RECEIVEPACKAGE F_RECEIVEID=R1 | Delete From T_RECEIVEPACKAGE where F_RECEIVEID = 'R1'",
                          "T_RECEIVEMEMO F_RECEIVEID=R1 | rows 1"));
  const auto& consumes = message.tableitems(0);
  EXPECT_EQ(consumes.keycolname(), "F_ID");
  EXPECT_EQ(consumes.keycoltype(), "string");
  EXPECT_THAT(consumes.baseitems(0).insertsql(), HasSubstr("insert into T_CONSUME"));
  // The lower-case link column is matched, and the select spells it as the catalogue does.
  EXPECT_TRUE(Traced("select * from T_RECEIVEMEMO where f_receiveid in ('R1')"));
}

// Without consumptions or workers there are no parent ids for details, notes and clock notes, so
// those tables are missing altogether. Consumptions and workers shrink to one delete each by the
// reception's id. The spelling T_Consume in the delete text is part of the expected result.
TEST_F(BillMessageTest, ReceptionWithoutConsumptionsGivesTheTwoDeleteForms) {
  Run("insert into T_RECEIVE (F_ID, F_SHOPID) values ('R2', 'S001')");
  ReceiveMsg message;
  ASSERT_TRUE(GetReceiveMsg(db_, "R2", message));
  EXPECT_THAT(Summaries(message),
              ElementsAre("T_CONSUME F_RECEIVEID=R2 | Delete From T_Consume where F_RECEIVEID = 'R2'",
                          "T_CONSUMEWORKER F_RECEIVEID=R2 | Delete From T_CONSUMEWORKER where F_RECEIVEID = 'R2'",
                          "T_RECEIVEPACKAGE F_RECEIVEID=R2 | Delete From T_RECEIVEPACKAGE where F_RECEIVEID = 'R2'",
                          "T_RECEIVEMEMO F_RECEIVEID=R2 | Delete From T_RECEIVEMEMO where F_RECEIVEID = 'R2'"));
}

// An unknown id counts as success and leaves the message with no field set, hence zero bytes. A
// caller has to look at the message, not the result, to notice that the record is missing.
TEST_F(BillMessageTest, MissingRecordsGiveEmptyMessagesWithoutError) {
  ReceiveMsg reception;
  ASSERT_TRUE(GetReceiveMsg(db_, "nobody", reception));
  EXPECT_EQ(reception.ByteSizeLong(), 0u);
  CheckOutMsg bill;
  ASSERT_TRUE(GetCheckOutMsg(db_, "nobody", bill));
  EXPECT_EQ(bill.ByteSizeLong(), 0u);
}

TEST_F(BillMessageTest, BillWithClientCarriesStoredValueSumsChildrenAndReceptions) {
  Run("insert into T_CHECKOUT (F_ID, F_SHOPID, F_CLIENTID, F_DATETIME, F_INTEGRAL) values "
      "('B1', 'S001', 'CL1', '2024-05-01T09:30:07.250', 7.5)");
  // Only the rows of type 储值卡 count towards the money: 20.25 + 10.25 = 30.5. The 99 in cash stays
  // out of the sum but is still sent, which is why the payment table below has 3 rows.
  Run("insert into T_CHECKOUTPAYMENT (F_ID, F_CHECKOUTID, F_CLIENTID, F_GATHERING, F_TYPE) values "
      "('P1', 'B1', 'CL1', 20.25, N'储值卡'), ('P2', 'B1', 'CL1', 10.25, N'储值卡'), ('P3', 'B1', 'CL1', 99, N'现金')");
  // The same type decides here: 12 counts as credit money and the 5 of type 挂账 does not.
  Run("insert into T_CREDIT (F_ID, F_CHECKOUTID, F_CLIENTID, F_CREDITMONEY, F_TYPE) values "
      "('CR1', 'B1', 'CL1', 12, N'储值卡'), ('CR2', 'B1', 'CL1', 5, N'挂账')");
  Run("insert into T_RECEIVE (F_ID, F_SHOPID, F_CHECKOUTID) values ('R3', 'S001', 'B1'), ('R4', 'S001', 'B1')");

  CheckOutMsg bill;
  auto built = GetCheckOutMsg(db_, "B1", bill);
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_EQ(bill.id(), "B1");
  EXPECT_EQ(bill.clientid(), "CL1");
  EXPECT_FLOAT_EQ(bill.money(), 30.5f);
  EXPECT_FLOAT_EQ(bill.creditmoney(), 12.0f);
  EXPECT_FLOAT_EQ(bill.integral(), 7.5f);
  // The trailing zero of the 250 milliseconds is dropped and a Z is added, while the hour stays as
  // it was stored.
  EXPECT_EQ(bill.datetime(), "2024-05-01T09:30:07.25Z");
  EXPECT_THAT(bill.sqlmsg().insertsql(), HasSubstr("insert into T_CHECKOUT"));
  ASSERT_EQ(bill.tableitems_size(), 1);
  EXPECT_EQ(Summary(bill.tableitems(0)), "T_CHECKOUTPAYMENT | rows 3");
  ASSERT_EQ(bill.receiveitems_size(), 2);
  EXPECT_EQ(bill.receiveitems(0).id(), "R3");
  EXPECT_EQ(bill.receiveitems(0).checkoutid(), "B1");
  EXPECT_EQ(bill.receiveitems(1).id(), "R4");
}

TEST_F(BillMessageTest, BillSumsAreZeroWithoutClientOrStoredValueRows) {
  // The two bills reach zero in different ways. B2 has a stored-value payment of 50 but no client,
  // so it is never summed; B3 has a client, so the sum is queried and finds no rows.
  Run("insert into T_CHECKOUT (F_ID, F_SHOPID, F_CLIENTID) values ('B2', 'S001', NULL), ('B3', 'S001', 'CL3')");
  Run("insert into T_CHECKOUTPAYMENT (F_ID, F_CHECKOUTID, F_GATHERING, F_TYPE) values ('P9', 'B2', 50, N'储值卡')");
  for (const char* id : {"B2", "B3"}) {
    CheckOutMsg bill;
    ASSERT_TRUE(GetCheckOutMsg(db_, id, bill)) << id;
    EXPECT_EQ(bill.money(), 0.0f) << id;
    EXPECT_EQ(bill.creditmoney(), 0.0f) << id;
  }
  EXPECT_FALSE(Traced("F_CheckOutId in ('B2')")) << "no sum statement runs for a bill without client";
  EXPECT_TRUE(Traced("F_CheckOutId in ('B3')"));
}

// In SQL text 'B''Q' stands for the id B'Q. The message fields carry the id with its single quote,
// while every statement built from it must double the quote, or the literal would end early.
TEST_F(BillMessageTest, QuotesInIdsAreDoubledInEveryStatement) {
  Run("insert into T_CHECKOUT (F_ID, F_SHOPID, F_CLIENTID) values ('B''Q', 'S001', 'CL')");
  Run("insert into T_RECEIVE (F_ID, F_SHOPID, F_CHECKOUTID) values ('R''Q', 'S001', 'B''Q')");
  CheckOutMsg bill;
  auto built = GetCheckOutMsg(db_, "B'Q", bill);
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_EQ(bill.id(), "B'Q");
  ASSERT_EQ(bill.receiveitems_size(), 1);
  EXPECT_THAT(Summary(bill.receiveitems(0).tableitems(0)),
              HasSubstr("Delete From T_Consume where F_RECEIVEID = 'R''Q'"));
}

class ClearLocalCheckOutTest : public BillMessageTest {
 protected:
  // This is an update, so the parameter row for S001 must already exist; with no such row it would
  // succeed and change nothing. The value goes into the literal as it is and must not contain a
  // quote.
  void SetDays(const std::string& value) {
    Run(fmt::format("update T_WORKERQUEUEPARAMETER set F_VALUE = '{}' where F_KEY = 'InputDeleteCheckOutDaysS001'",
                    value));
  }
  // Sorted by id, so tests can compare with ElementsAre. A failed query is reported and gives an
  // empty list.
  std::vector<std::string> Ids(const std::string& table) {
    std::vector<std::string> ids;
    auto rows = db_.QueryRows("select F_ID from " + table + " order by F_ID");
    EXPECT_TRUE(rows);
    if (rows)
      for (const auto& row : rows->rows) ids.push_back(row[0].AsText());
    return ids;
  }
  // Uploaded old bills of the shop (one named as a prior bill, one whose reception names a
  // prior bill and so outlives the reception step), a claimed one, another shop's.
  void AddHistory() {
    // All five bills are two days old, so with the same day count only the shop, the state and the
    // links between bills and receptions can make them differ.
    Run("insert into T_CHECKOUT (F_ID, F_SHOPID, F_DATETIME, F_ISCHECKED) values "
        "('BOLD', 'S001', GETDATE()-2, 1), ('BPRIOR', 'S001', GETDATE()-2, 1), ('BCLAIMED', 'S001', GETDATE()-2, 6), "
        "('BOTHER', 'S002', GETDATE()-2, 1), ('BK', 'S001', GETDATE()-2, 1)");
    Run("insert into T_RECEIVE (F_ID, F_SHOPID, F_CHECKOUTID, F_PRIORCHECKOUTID, F_DATETIME) values "
        "('ROLD', 'S001', 'BOLD', NULL, GETDATE()-2), ('RPRIOR', 'S001', 'BPRIOR', NULL, GETDATE()-2), "
        "('RNAMES', 'S001', 'BCLAIMED', 'BPRIOR', GETDATE()-2), ('ROTHER', 'S002', 'BOTHER', NULL, GETDATE()-2), "
        "('RK', 'S001', 'BK', 'BZ', GETDATE()-2)");
    Run("insert into T_CREDIT (F_ID, F_CHECKOUTID, F_CREDITDATE) values ('COLD', 'BOLD', GETDATE()-2), "
        "('CCLAIMED', 'BCLAIMED', GETDATE()-2)");
  }
};

// ROLD is deleted, which leaves BOLD without a reception, so BOLD stays. RK names a prior bill and
// survives, so BK still has an old reception and goes. BPRIOR and RPRIOR stay because RNAMES names
// BPRIOR.
TEST_F(ClearLocalCheckOutTest, ZeroDaysPrunesEveryQualifyingUploadedBill) {
  AddHistory();
  SetDays("0");
  auto cleared = ClearLocalCheckOut(db_, "S001");
  ASSERT_TRUE(cleared) << cleared.error().message;
  // A bill goes only while it still has an old reception after the reception step.
  EXPECT_THAT(Ids("T_CHECKOUT"), ElementsAre("BCLAIMED", "BOLD", "BOTHER", "BPRIOR"));
  EXPECT_THAT(Ids("T_RECEIVE"), ElementsAre("RK", "RNAMES", "ROTHER", "RPRIOR"));
  // COLD goes although its bill BOLD stays, so credits do not wait for their bill to be deleted.
  EXPECT_THAT(Ids("T_CREDIT"), ElementsAre("CCLAIMED"));
}

// A trailing space and a sign without digits are refused just like letters and negative numbers.
// The error repeats the value unchanged, including the space. The history is counted once at the
// end, since none of these calls, nor the one with 30 days, may delete a row.
TEST_F(ClearLocalCheckOutTest, BadDayCountsDeleteNothing) {
  AddHistory();
  for (const char* value : {"abc", "-1", "1 ", "+"}) {
    SetDays(value);
    auto cleared = ClearLocalCheckOut(db_, "S001");
    ASSERT_FALSE(cleared) << value;
    EXPECT_EQ(cleared.error().message, std::string("店内参数值清空帐单天数出错：") + value);
  }
  SetDays("30");
  ASSERT_TRUE(ClearLocalCheckOut(db_, "S001")) << "bills two days old are younger than 30 days";
  EXPECT_EQ(Ids("T_CHECKOUT").size(), 5u);
  EXPECT_EQ(Ids("T_RECEIVE").size(), 5u);

  // A shop without the parameter gets a not-found error instead of some default number of days.
  auto noParameter = ClearLocalCheckOut(db_, "S404");
  ASSERT_FALSE(noParameter);
  EXPECT_TRUE(noParameter.error().IsNotFound());
}

}  // namespace
}  // namespace orvik
