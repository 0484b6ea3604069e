// The sync catalogue, the system table and the shop parameters on the shop database fixture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "fixtures/shop_database.h"
#include "store/change_tracking.h"
#include "store/syn_base_table.h"
#include "store/system_table.h"
#include "store/worker_queue_parameter.h"

namespace orvik {
namespace {

using ::testing::ElementsAre;
using test::EmulatorProcess;

// Key-type cases: one table per key column type, their catalogue rows without key information.
constexpr const char* kKeyTypeTables = R"SQL(
CREATE TABLE K_CHAR (F_ID char(10) NOT NULL PRIMARY KEY)
CREATE TABLE K_VARCHAR (F_ID varchar(10) NOT NULL PRIMARY KEY)
CREATE TABLE K_NCHAR (F_ID nchar(10) NOT NULL PRIMARY KEY)
CREATE TABLE K_NVARCHAR (F_ID nvarchar(10) NOT NULL PRIMARY KEY)
CREATE TABLE K_GUID (F_ID uniqueidentifier NOT NULL PRIMARY KEY)
CREATE TABLE K_INT (F_ID int NOT NULL PRIMARY KEY)
CREATE TABLE K_BIGINT (F_ID bigint NOT NULL PRIMARY KEY)
CREATE TABLE K_NOKEY (F_ID varchar(10))
CREATE TABLE K_SET (F_ID int NOT NULL PRIMARY KEY)
INSERT INTO T_SYN_BASETABLE (F_TABLENAME, F_PRIORITY, SYS_CHANGE_VERSION, Key_Col_Name, Key_Col_Type, F_ISGO) VALUES
  ('K_CHAR', 1, -1, NULL, NULL, 7), ('K_VARCHAR', 1, -1, '', '', 7), ('K_NCHAR', 1, -1, 'F_ID', NULL, 7),
  ('K_NVARCHAR', 1, -1, NULL, '', 7), ('K_GUID', 1, -1, NULL, NULL, 7), ('K_INT', 1, -1, NULL, NULL, 7),
  ('K_BIGINT', 1, -1, NULL, NULL, 7), ('K_NOKEY', 1, -1, NULL, NULL, 7), ('K_MISSING', 1, -1, NULL, NULL, 7),
  ('K_SET', 1, -1, 'F_OTHER', 'string', 7)
)SQL";

// One emulator serves the whole suite while each test opens its own connection, so changes to the
// data outlast a test. Tests that alter rows the list checks depend on put them back at their end.
// The K_ rows carry F_ISGO 7, which keeps them out of the lists expected for the other modes.
class CatalogueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { emulator_ = new EmulatorProcess(test::ShopDatabaseOptions(kKeyTypeTables)); }
  static void TearDownTestSuite() { delete emulator_; }
  void SetUp() override { ASSERT_TRUE(db_.Open(emulator_->ConnectionString())); }

  // Reduces a result to its table names in the order returned. A failed query is recorded as a
  // test failure and gives an empty list, so the caller's comparison still runs.
  static std::vector<std::string> Names(const Result<std::vector<SynBaseTable>>& rows) {
    EXPECT_TRUE(rows) << rows.error().message;
    std::vector<std::string> names;
    if (rows)
      for (const auto& row : *rows) names.push_back(row.BaseTableName);
    return names;
  }

  // The last statement the emulator ran, as traced.
  std::string LastTrace() const { return emulator_->TraceLines().back(); }

  static EmulatorProcess* emulator_;
  Database db_;
  // Holds the address of this test's own connection, which SetUp opens before the test body runs a
  // query.
  SynBaseTable catalogue_{.Db = &db_};
};
// A static member that is not inline needs this definition outside the class; SetUpTestSuite fills
// it before the first test.
EmulatorProcess* CatalogueTest::emulator_ = nullptr;

TEST_F(CatalogueTest, ListsComeByPriorityWithoutRowsLackingAKeyColumn) {
  // T_AREA (mode 1, version -1) has an empty key column name and never shows.
  EXPECT_THAT(Names(catalogue_.GetNeedSyncAll(kSyncDownload)), ElementsAre("T_SHOP", "T_ROOM"));
  EXPECT_THAT(Names(catalogue_.GetTablesByType(kSyncDownload)), ElementsAre("T_SHOP", "T_ROOM", "T_WORKER", "T_GOODS"));
  EXPECT_THAT(Names(catalogue_.GetNeedSyncAll(kSyncUpload)), ElementsAre("T_CLIENT"));
  EXPECT_THAT(Names(catalogue_.GetNeedSyncAll(kSyncFirstDownload)), ElementsAre("T_PackageTicket"));
  EXPECT_THAT(Names(catalogue_.GetTablesByType(kSyncBillChild)),
              ElementsAre("T_CHECKOUTPAYMENT", "T_RECEIVEPACKAGE", "T_CONSUMEDETAIL"));
  // The names are given with T_GOODS ahead of T_ROOM but come back by priority. T_AREA drops out
  // for its empty key column, T_CLIENT because it is an upload table, and T_NONE because the
  // catalogue has no such row.
  EXPECT_THAT(Names(catalogue_.GetNeedByTables({"T_GOODS", "T_AREA", "T_CLIENT", "T_NONE", "T_ROOM"}, kSyncDownload)),
              ElementsAre("T_ROOM", "T_GOODS"));
  // An empty name list selects nothing, rather than lifting the filter or failing.
  EXPECT_THAT(Names(catalogue_.GetNeedByTables({}, kSyncDownload)), ElementsAre());
  EXPECT_THAT(Names(catalogue_.GetTablesByType(9)), ElementsAre());

  auto payment = catalogue_.GetByTableName("T_CHECKOUTPAYMENT");
  ASSERT_TRUE(payment) << payment.error().message;
  EXPECT_EQ(payment->FKColName, "F_CHECKOUTID");
  EXPECT_EQ(payment->KeyColType, "string");
  EXPECT_EQ(payment->Priority, 70);
  // A row read from the catalogue carries the connection it came from, so its own methods can be
  // called on it.
  EXPECT_EQ(payment->Db, &db_);
  auto missing = catalogue_.GetByTableName("T_NONE");
  ASSERT_FALSE(missing);
  // An unknown name is told apart from a failed query by this kind of error, whereas the list
  // methods answer with an empty list.
  EXPECT_TRUE(missing.error().IsNotFound());
  EXPECT_EQ(Names(catalogue_.GetAll()).front(), "T_SHOP");
}

TEST_F(CatalogueTest, MaxChangeVersionReadsNullAsZeroAndKeeps64Bits) {
  EXPECT_EQ(catalogue_.GetMaxChangeVersion(kSyncDownload), 120);
  EXPECT_EQ(catalogue_.GetMaxChangeVersion(5), 0) << "no table of the mode: a null maximum";
  // 5000000000 lies above 4294967296, the number of values 32 bits can hold, so a narrower type
  // anywhere between the update and the maximum would change it.
  ASSERT_TRUE(catalogue_.SetMaxVersion("T_CARD", 5000000000));
  EXPECT_EQ(catalogue_.GetMaxChangeVersion(kSyncUpload), 5000000000);
  // Sets the row back and also covers a maximum that really is 0, as opposed to the null above.
  ASSERT_TRUE(catalogue_.SetMaxVersion("T_CARD", 0));
  EXPECT_EQ(catalogue_.GetMaxChangeVersion(kSyncUpload), 0);
}

TEST_F(CatalogueTest, SetMaxVersionStampsTheServerTimeAndQuotesTheName) {
  ASSERT_TRUE(catalogue_.SetMaxVersion("T_ROOM", 1234));
  EXPECT_NE(LastTrace().find("update T_Syn_BaseTable set SYS_CHANGE_VERSION = 1234, F_LASTDATETIME = (Select "
                             "GetDate()) where F_TABLENAME = 'T_ROOM'"),
            std::string::npos)
      << LastTrace();
  auto room = catalogue_.GetByTableName("T_ROOM");
  ASSERT_TRUE(room);
  EXPECT_EQ(room->SysChangeVersion, 1234);
  // The database computes the age of the stamp itself, so the clock and time zone of the test
  // machine play no part. Five seconds either way are allowed.
  auto serverNow = db_.QueryRows("select DATEDIFF(second, F_LASTDATETIME, GETDATE()) from T_SYN_BASETABLE where "
                                 "F_TABLENAME = 'T_ROOM'");
  ASSERT_TRUE(serverNow);
  EXPECT_LE(std::abs(serverNow->rows[0][0].integer), 5);

  // A name from a server message cannot reach beyond its literal.
  ASSERT_TRUE(catalogue_.SetMaxVersion("x' or '1'='1", 77));
  // T_ROOM's 1234 is still the highest download version. Had the quote ended the literal, the
  // condition would have matched all rows and the maximum would now be 77. The update above
  // matched no row and still counted as a success.
  EXPECT_EQ(catalogue_.GetMaxChangeVersion(kSyncDownload), 1234);
  // Restores the shared row; with 1234 left in place, the test that expects a download maximum of
  // 120 would fail if it ran later.
  ASSERT_TRUE(catalogue_.SetMaxVersion("T_ROOM", -1));
}

TEST_F(CatalogueTest, FirstDownloadTableSwitchesToUpload) {
  ASSERT_TRUE(catalogue_.SetFirstFromServerToServer("T_PackageTicket"));
  EXPECT_EQ(catalogue_.GetByTableName("T_PackageTicket")->IsGo, kSyncUpload);
  // Back to first download, the mode under which the list test expects this table.
  ASSERT_TRUE(db_.Exec("update T_SYN_BASETABLE set F_ISGO = 3 where F_TABLENAME = 'T_PackageTicket'"));
}

// The character types and uniqueidentifier give "string". What is not listed as text falls to
// "int", including decimal and an empty type name.
TEST_F(CatalogueTest, KeyTypeForEveryColumnType) {
  const std::pair<const char*, const char*> cases[] = {
      {"char", "string"},    {"varchar", "string"}, {"nchar", "string"},  {"nvarchar", "string"},
      {"text", "string"},    {"ntext", "string"},   {"uniqueidentifier", "string"},
      {"int", "int"},        {"bigint", "int"},     {"decimal", "int"},   {"", "int"},
  };
  for (auto [type, expected] : cases) EXPECT_EQ(KeyColTypeFor(type), expected) << type;
}

// The K_ rows cover the ways key information can be missing: both columns null (K_CHAR), both
// empty (K_VARCHAR), or a name without a type (K_NCHAR). Each is completed from the table's real
// primary key, while K_SET, which has both values, is left alone.
TEST_F(CatalogueTest, CheckKeyColFillsOnlyMissingKeyInformation) {
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(catalogue_.CheckSynBaseTableKeyCol());
  // Ends the capture before the checks, so their own output goes to the real stderr again.
  std::string stdLog = ::testing::internal::GetCapturedStderr();

  // In a LIKE pattern a bare underscore matches any one character; the brackets make it literal.
  auto rows = SelectWhere<SynBaseTable>(db_, "F_TABLENAME like 'K[_]%' or F_TABLENAME = 'T_AREA'", {}, "F_TABLENAME");
  ASSERT_TRUE(rows);
  std::map<std::string, std::pair<std::string, std::string>> keys;
  for (const auto& row : *rows) keys[row.BaseTableName] = {row.KeyColName, row.KeyColType};
  using Key = std::pair<std::string, std::string>;
  EXPECT_EQ(keys["K_CHAR"], Key("F_ID", "string"));
  EXPECT_EQ(keys["K_VARCHAR"], Key("F_ID", "string"));
  EXPECT_EQ(keys["K_NCHAR"], Key("F_ID", "string"));
  EXPECT_EQ(keys["K_NVARCHAR"], Key("F_ID", "string"));
  EXPECT_EQ(keys["K_GUID"], Key("F_ID", "string"));
  EXPECT_EQ(keys["K_INT"], Key("F_ID", "int"));
  EXPECT_EQ(keys["K_BIGINT"], Key("F_ID", "int"));
  EXPECT_EQ(keys["T_AREA"], Key("F_ID", "int"));
  EXPECT_EQ(keys["K_NOKEY"], Key("", "")) << "a table without primary key stays as it was";
  // This catalogue row names a table that does not exist. It stays empty and does not stop the
  // pass over the other rows.
  EXPECT_EQ(keys["K_MISSING"], Key("", ""));
  EXPECT_EQ(keys["K_SET"], Key("F_OTHER", "string")) << "set key information is kept even when wrong";
  EXPECT_NE(stdLog.find("未设置表主键： K_NOKEY"), std::string::npos) << stdLog;
  // T_AREA was filled in by the pass. Its key column must be empty again, or it would show up in
  // the download lists of the first test.
  ASSERT_TRUE(db_.Exec("update T_SYN_BASETABLE set Key_Col_Name = '', Key_Col_Type = '' where F_TABLENAME = 'T_AREA'"));
}

TEST_F(CatalogueTest, CheckKeyColReportsAFailingCatalogueRead) {
  // Never opened, so the first read of the catalogue fails and the method has to report that.
  Database closed;
  EXPECT_FALSE(SynBaseTable{.Db = &closed}.CheckSynBaseTableKeyCol());
}

TEST_F(CatalogueTest, SystemValuesAndTheirQuoting) {
  System system{.Db = &db_};
  EXPECT_EQ(system.GetValueByID("TenantID"), "88");
  auto missing = system.GetValueByID("NoSuchID");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().IsNotFound());

  // The result is the number of rows changed, so 1 means the id was found.
  EXPECT_EQ(system.UpdateValue("Version", "3.2.0"), 1);
  EXPECT_NE(LastTrace().find("update T_SYSTEM set F_VALUE = '3.2.0'  where F_ID = 'Version'"), std::string::npos);
  // The quote is doubled on the way into the statement and must come back single when read.
  EXPECT_EQ(system.UpdateValue("Version", "O'Neil's 3.2"), 1);
  EXPECT_EQ(system.GetValueByID("Version"), "O'Neil's 3.2");
  // Unescaped, the condition would read F_ID = 'x' or F_ID <> 'y' and take in the other rows too.
  // As one literal it matches no id, and TenantID below keeps its value.
  EXPECT_EQ(system.UpdateValue("x' or F_ID <> 'y", "hijack"), 0) << "an id cannot widen the update";
  EXPECT_EQ(system.GetValueByID("TenantID"), "88");
  Database closed;
  // The count is 0 for an unknown id and for a failed statement alike, so a caller can't tell the
  // two apart by it.
  EXPECT_EQ(System{.Db = &closed}.UpdateValue("Version", "3.3.0"), 0) << "a failure shows as 0";
}

TEST_F(CatalogueTest, WorkerQueueParametersByShopAndTemplates) {
  SQLWorkerQueueParameter parameters{.Db = &db_};
  // Adds a row whose shop id is the four-letter text NULL, to show that it isn't mixed up with the
  // template rows.
  ASSERT_TRUE(db_.Exec("insert into T_WORKERQUEUEPARAMETER (F_KEY, F_ID, F_VALUE, F_SHOPID) values "
                       "('QueueModeNULL', 'QueueMode', '2', 'NULL')"));
  EXPECT_EQ(parameters.GetCountByShop("NULL"), 2) << "the template rows, not the shop whose id is the text NULL";
  EXPECT_EQ(parameters.GetCountByShop("S001"), 1);
  EXPECT_EQ(parameters.GetValueByIDShop("InputDeleteCheckOutDays", "S001"), "30");
  auto absent = parameters.GetValueByIDShop("QueueMode", "S001");
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().IsNotFound());

  ASSERT_TRUE(parameters.InitShop("S002"));
  // S001 already has one parameter, InputDeleteCheckOutDays, so the copy adds just the missing
  // QueueMode and its count goes from 1 to 2. S002 starts with none and gets both templates.
  ASSERT_TRUE(parameters.InitShop("S001"));
  ASSERT_TRUE(parameters.InitShop("S001")) << "a second run copies nothing twice";
  EXPECT_EQ(parameters.GetCountByShop("S002"), 2);
  EXPECT_EQ(parameters.GetCountByShop("S001"), 2);
  // A copied row's key is the parameter id followed by the shop id: QueueMode and S002 give
  // QueueModeS002.
  auto copied = SelectFirst<SQLWorkerQueueParameter>(db_, "F_KEY = ?", {std::string("QueueModeS002")});
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_EQ(copied->ID, "QueueMode");
  EXPECT_EQ(copied->ShopID, "S002");
  // The value comes from the template; the row inserted above for the shop named NULL has 2.
  EXPECT_EQ(copied->Value, "1");
  EXPECT_EQ(copied->Remark, "排钟方式");
}

}  // namespace
}  // namespace orvik
