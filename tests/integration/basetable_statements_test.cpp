// Rows as statements and applying server rows, against the emulator through the ODBC driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fixtures/shop_database.h"
#include "store/accessor_on.h"
#include "store/get_value.h"
#include "store/row_statements.h"
#include "store/single_value.h"
#include "store/syn_base_table.h"
#include "store/update_insert_local_db.h"

namespace orvik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using test::EmulatorProcess;

// T_KINDS has a column for each SQL type whose literal form is tested, and T_X is a small table
// with a text key. T_X also gets a catalogue row, so that its stored version can be set and read
// like that of the shop's own tables.
constexpr const char* kExtraTables = R"sql(
CREATE TABLE T_X (F_ID varchar(20) NOT NULL PRIMARY KEY, F_NAME nvarchar(50), F_SORT int)
CREATE TABLE T_KINDS (F_ID int NOT NULL PRIMARY KEY, F_BIT bit, F_TINY tinyint, F_SMALL smallint, F_BIG bigint,
  F_REAL real, F_FLOAT float, F_DEC decimal(18,2), F_MONEY money, F_TEXT nvarchar(50), F_CHAR char(3),
  F_BIN varbinary(10), F_DATE date, F_TIME time, F_TIME2 time(7), F_DT datetime, F_DT2 datetime2,
  F_SDT smalldatetime, F_DTO datetimeoffset, F_GUID uniqueidentifier)
INSERT INTO T_SYN_BASETABLE (F_TABLENAME, SYS_CHANGE_VERSION, Key_Col_Name, Key_Col_Type, F_ISGO)
  VALUES ('T_X', 0, 'F_ID', 'string', 1)
)sql";

// Describes a table to read rows from. A version of -1 asks for the whole table, any other for the
// changes since it. CreateInsertUpdateSQLList takes the version for its messages as a separate
// argument, so the default of 0 does not matter there.
UpdateTableMsg Table(const std::string& name, const std::string& keyCol, const std::string& keyType,
                     int64_t version = 0) {
  UpdateTableMsg table;
  table.set_tablename(name);
  table.set_keycolname(keyCol);
  table.set_keycoltype(keyType);
  table.set_curverion(version);
  return table;
}

// Builds one message of a batch. An empty statement means the message does not carry it, so a test
// can send just the insert or just the update. The key is passed on untouched, because servers
// send it both bare (R3) and as a literal ('R1') and both forms have to work.
BaseSqlMsg Row(const std::string& table, const std::string& key, const std::string& insert, const std::string& update,
               int64_t version = 7, const std::string& keyType = "string") {
  BaseSqlMsg message;
  message.set_tablename(table);
  message.set_keycolname("F_ID");
  message.set_keycoltype(keyType);
  message.set_keyvalue(key);
  message.set_insertsql(insert);
  message.set_updatesql(update);
  message.set_maxverion(version);
  return message;
}

// A delete message carries neither an insert nor an update; its non-empty deletesql is what sets
// it apart from a row.
BaseSqlMsg Delete(const std::string& table, const std::string& key, const std::string& statement,
                  int64_t version = 7) {
  BaseSqlMsg message = Row(table, key, "", "", version);
  message.set_deletesql(statement);
  return message;
}

// A T_X row as the server sends it, key bare or quoted as given.
BaseSqlMsg XRow(const std::string& key, const std::string& name, int64_t version = 7) {
  // Key and name are pasted between quotes without escaping, so a caller must not pass a value
  // containing a single quote. Trailing blanks and letter case are kept, which the key comparison
  // tests rely on.
  return Row("T_X", key,
             fmt::format("insert into T_X (F_ID,F_NAME,F_SORT) values('{}','{}',1)", key, name),
             fmt::format("update T_X set F_ID='{}',F_NAME='{}',F_SORT=1 where F_ID = '{}'", key, name, key), version);
}

// The emulator is started once for the suite, while each test opens its own connection and empties
// the tables it may use. Stored catalogue versions and the change tracking version carry over from
// test to test, so a test that depends on a starting version sets it or reads it first.
class StatementsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { emulator_ = new EmulatorProcess(test::ShopDatabaseOptions(kExtraTables)); }
  static void TearDownTestSuite() { delete emulator_; }
  void SetUp() override {
    ASSERT_TRUE(db_.Open(emulator_->ConnectionString()));
    for (const char* table : {"T_X", "T_KINDS", "T_CLIENT", "T_ROOM", "T_WORKER", "T_SHOP", "T_CHECKOUTPAYMENT"})
      Run(std::string("delete from ") + table);
  }

  // A fatal assertion in a helper leaves only the helper: the test is marked as failed but runs
  // on.
  void Run(const std::string& sql) { ASSERT_TRUE(db_.Exec(sql)) << sql; }
  // A failed query gives -1, which no count of rows can equal, so it cannot pass for an expected
  // 0.
  int64_t Count(const std::string& sql) { return QueryInt64OrZero(db_, sql).value_or(-1); }
  int64_t CatalogueVersion(const std::string& table) {
    return Count("select SYS_CHANGE_VERSION from T_SYN_BASETABLE where F_TABLENAME = '" + table + "'");
  }
  void SetCatalogueVersion(const std::string& table, int64_t version) {
    const auto catalogue = AccessorOn<SynBaseTable>(db_);
    ASSERT_TRUE(catalogue.SetMaxVersion(table, version));
  }
  // The version 9 is fixed here so that a test can tell it from the table's own version. On an
  // error the failure is recorded and an empty list returned, which the callers then catch by
  // checking the size.
  std::vector<BaseSqlMsg> Generate(const UpdateTableMsg& table, const std::string& select, bool ignore = false) {
    auto messages = CreateInsertUpdateSQLList(db_, table, select, 9, ignore);
    EXPECT_TRUE(messages) << messages.error().message;
    return messages.value_or(std::vector<BaseSqlMsg>{});
  }

  static EmulatorProcess* emulator_;
  Database db_;
};
EmulatorProcess* StatementsTest::emulator_ = nullptr;

// Pins the literal text per column type. Bits become true or false and numbers stay unquoted, real
// and float with six decimals and money with four. Text is quoted with inner quotes doubled, and
// char keeps its padding, so 'ab' in a char(3) comes back as 'ab '. A date gains a midnight time,
// fractions lose trailing zeros (.120 becomes .12), and a datetimeoffset is cut to milliseconds
// and loses its offset while keeping the local time.
TEST_F(StatementsTest, GetValueWritesEveryKindTheDriverDelivers) {
  Run("insert into T_KINDS values (1, 1, 255, -7, 9000000000, 1.5, 2, 2.50, 12.5, N'O''Brien', 'ab', 0x41270A, "
      "'2020-07-01', '07:30:00', '09:05:03.25', '2020-01-02 03:04:05.120', '2020-07-01 09:05:03.125', "
      "'2020-07-01 09:05:00', '2024-01-05 10:20:30.1234567 +08:00', '6F9619FF-8B86-D011-B42D-00C04FC964FF')");
  // The columns left out here are NULL, which has to be written as the bare word whatever the
  // column type.
  Run("insert into T_KINDS (F_ID, F_BIT, F_DT) values (2, 0, '2020-07-01 00:00:00')");
  auto rows = db_.QueryRows("select * from T_KINDS order by F_ID");
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->rows.size(), 2u);
  // Looks the value up by column name, so the cases need not follow the table's column order. An
  // unknown name yields a text that equals none of the expected literals and therefore fails the
  // comparison.
  auto literal = [&](size_t row, const std::string& column) {
    for (size_t c = 0; c < rows->columns.size(); ++c)
      if (rows->columns[c].name == column) return GetValue(rows->rows[row][c]);
    return std::string("no column ") + column;
  };
  const std::vector<std::pair<std::string, std::string>> cases{
      {"F_BIT", "true"},
      {"F_TINY", "255"},
      {"F_SMALL", "-7"},
      {"F_BIG", "9000000000"},
      {"F_REAL", "1.500000"},
      {"F_FLOAT", "2.000000"},
      {"F_DEC", "2.50"},
      {"F_MONEY", "12.5000"},
      {"F_TEXT", "'O''Brien'"},
      {"F_CHAR", "'ab '"},
      {"F_BIN", "0x41270A"},
      {"F_DATE", "'2020-07-01 00:00:00'"},
      {"F_TIME", "'07:30:00'"},
      {"F_TIME2", "'09:05:03.25'"},
      {"F_DT", "'2020-01-02 03:04:05.12'"},
      {"F_DT2", "'2020-07-01 09:05:03.125'"},
      {"F_SDT", "'2020-07-01 09:05:00'"},
      {"F_DTO", "'2024-01-05 10:20:30.123'"},
      {"F_GUID", "'6F9619FF-8B86-D011-B42D-00C04FC964FF'"},
  };
  for (const auto& [column, expected] : cases) EXPECT_EQ(literal(0, column), expected) << column;
  EXPECT_EQ(literal(1, "F_BIT"), "false");
  EXPECT_EQ(literal(1, "F_DT"), "'2020-07-01 00:00:00'");
  EXPECT_EQ(literal(1, "F_TEXT"), "NULL");
  EXPECT_EQ(literal(1, "F_MONEY"), "NULL");
}

// The statements are compared as exact text, because the receiving side runs them as they stand.
// The key column is also part of the set list, and the ignore flag appends the " --ignore" marker
// to both statements. keyvalue holds the key as a literal, quotes included.
TEST_F(StatementsTest, InsertAndUpdateStatementsOfOneRow) {
  Run("insert into T_X values ('A1', N'North', 3)");
  auto marked = Generate(Table("T_X", "F_ID", "string"), "select * from T_X", true);
  ASSERT_EQ(marked.size(), 1u);
  EXPECT_EQ(marked[0].updatesql(), "update T_X set F_ID='A1',F_NAME='North',F_SORT=3 where F_ID = 'A1' --ignore");
  EXPECT_EQ(marked[0].insertsql(), "insert into T_X (F_ID,F_NAME,F_SORT) values('A1','North',3) --ignore");
  EXPECT_EQ(marked[0].keyvalue(), "'A1'");
  // The version comes from the separate argument that Generate passes, not from the table
  // description, whose version is 0.
  EXPECT_EQ(marked[0].maxverion(), 9);
  EXPECT_EQ(marked[0].tablename(), "T_X");
  EXPECT_TRUE(marked[0].deletesql().empty());

  // No key column of that name: the first column is the key.
  auto plain = Generate(Table("T_X", "F_NOPE", "string"), "select F_SORT, F_NAME from T_X");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].updatesql(), "update T_X set F_SORT=3,F_NAME='North' where F_SORT = 3");
  EXPECT_EQ(plain[0].keyvalue(), "3");

  // A select without rows is a success with an empty list. Only a select that the database refuses
  // is an error, and it has to name the cause.
  EXPECT_TRUE(Generate(Table("T_X", "F_ID", "string"), "select * from T_X where 1 = 0").empty());
  auto failed = CreateInsertUpdateSQLList(db_, Table("T_X", "F_ID", "string"), "select * from T_NOPE", 0, false);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message, HasSubstr("T_NOPE"));
}

// Some columns are left out of both statements depending on the table: F_WXURL, F_TICKET and F_URL
// for T_ROOM, and F_ISSTOP for T_SHOP. In T_CHECKOUTPAYMENT an empty F_CLIENTID is turned into
// NULL, while a client that is NULL already takes the ordinary path.
TEST_F(StatementsTest, ColumnExceptionsAndTheEmptyClientRule) {
  Run("insert into T_ROOM (F_ID, F_NAME, F_SHOPID, F_WXURL, F_TICKET, F_URL) values ('R1', N'A', 'S001', 'w', 't', 'u')");
  Run("insert into T_SHOP (F_ID, F_NAME, F_ISSTOP) values ('S9', N'B', 1)");
  Run("insert into T_CHECKOUTPAYMENT (F_ID, F_CHECKOUTID, F_CLIENTID) values ('P1', 'B1', '')");
  Run("insert into T_CHECKOUTPAYMENT (F_ID, F_CHECKOUTID, F_CLIENTID) values ('P2', 'B1', NULL)");
  const auto room = Table("T_ROOM", "F_ID", "string");
  const auto payment = Table("T_CHECKOUTPAYMENT", "F_ID", "string");
  struct Case {
    UpdateTableMsg table;
    std::string select, insert, update;
  };
  // The texts must match to the blank. An empty client after another column gives "'P1', NULL"
  // with a blank in the insert, while one in first place and a real NULL give none. The update has
  // no such blank in any of these cases.
  const std::vector<Case> cases{
      {room, "select F_ID, F_WXURL, F_NAME, F_TICKET, F_URL from T_ROOM", "insert into T_ROOM (F_ID,F_NAME) values('R1','A')",
       "update T_ROOM set F_ID='R1',F_NAME='A' where F_ID = 'R1'"},
      // The comparison is case-sensitive: a name differing in case stays.
      {room, "select F_ID, F_URL as F_url from T_ROOM", "insert into T_ROOM (F_ID,F_url) values('R1','u')",
       "update T_ROOM set F_ID='R1',F_url='u' where F_ID = 'R1'"},
      {Table("T_SHOP", "F_ID", "string"), "select F_ID, F_NAME, F_ISSTOP from T_SHOP",
       "insert into T_SHOP (F_ID,F_NAME) values('S9','B')", "update T_SHOP set F_ID='S9',F_NAME='B' where F_ID = 'S9'"},
      {payment, "select F_ID, F_CLIENTID from T_CHECKOUTPAYMENT where F_ID = 'P1'",
       "insert into T_CHECKOUTPAYMENT (F_ID,F_CLIENTID) values('P1', NULL)",
       "update T_CHECKOUTPAYMENT set F_ID='P1',F_CLIENTID=NULL where F_ID = 'P1'"},
      {payment, "select F_CLIENTID, F_ID from T_CHECKOUTPAYMENT where F_ID = 'P1'",
       "insert into T_CHECKOUTPAYMENT (F_CLIENTID,F_ID) values(NULL,'P1')",
       "update T_CHECKOUTPAYMENT set F_CLIENTID=NULL,F_ID='P1' where F_ID = 'P1'"},
      {payment, "select F_ID, F_CLIENTID from T_CHECKOUTPAYMENT where F_ID = 'P2'",
       "insert into T_CHECKOUTPAYMENT (F_ID,F_CLIENTID) values('P2',NULL)",
       "update T_CHECKOUTPAYMENT set F_ID='P2',F_CLIENTID=NULL where F_ID = 'P2'"},
  };
  for (const auto& c : cases) {
    auto messages = Generate(c.table, c.select);
    ASSERT_EQ(messages.size(), 1u) << c.select;
    EXPECT_EQ(messages[0].insertsql(), c.insert) << c.select;
    EXPECT_EQ(messages[0].updatesql(), c.update) << c.select;
  }
}

// Version -1 yields an insert and update pair for each row and no deletes. Any other version asks
// change tracking: deleted keys come first as delete messages, then the inserted and updated rows
// as they are now.
TEST_F(StatementsTest, WholeTableOrChangesSinceAVersion) {
  Run("insert into T_CLIENT (F_ID, F_NAME) values ('C1', N'甲')");
  Run("insert into T_CLIENT (F_ID, F_NAME) values ('O''Neil', N'乙')");
  auto whole = CreateDelInsUpdSQLList(db_, Table("T_CLIENT", "F_ID", "string", -1), "");
  ASSERT_TRUE(whole) << whole.error().message;
  ASSERT_EQ(whole->size(), 2u);
  for (const auto& m : *whole) {
    EXPECT_TRUE(m.deletesql().empty());
    EXPECT_FALSE(m.updatesql().ends_with("--ignore"));  // T_CLIENT is not an ignorable table
  }

  // Each of the three statements below commits on its own and raises the tracking version by one.
  // The messages are therefore expected to carry since + 3, the version up to which the changes
  // were read.
  const int64_t since = Count("select CHANGE_TRACKING_CURRENT_VERSION()");
  Run("insert into T_CLIENT (F_ID, F_NAME) values ('C3', N'丙')");
  Run("update T_CLIENT set F_NAME = N'丁' where F_ID = 'O''Neil'");
  Run("delete from T_CLIENT where F_ID = 'C1'");
  auto changes = CreateDelInsUpdSQLList(db_, Table("T_CLIENT", "F_ID", "string", since), "");
  ASSERT_TRUE(changes) << changes.error().message;
  ASSERT_EQ(changes->size(), 3u);
  EXPECT_EQ((*changes)[0].deletesql(), "delete from T_CLIENT where F_ID = 'C1'");
  EXPECT_EQ((*changes)[0].keyvalue(), "'C1'");
  // The order among the changed rows is not fixed, so their keys are sorted before the comparison.
  // Only the place of the delete at the front is relied on.
  std::vector<std::string> rowKeys{(*changes)[1].keyvalue(), (*changes)[2].keyvalue()};
  std::sort(rowKeys.begin(), rowKeys.end());
  EXPECT_THAT(rowKeys, ElementsAre("'C3'", "'O''Neil'"));
  EXPECT_EQ((*changes)[0].maxverion(), since + 3);

  // Only deletions since: delete messages, and the quote of a key is doubled in its statement.
  const int64_t later = Count("select CHANGE_TRACKING_CURRENT_VERSION()");
  Run("delete from T_CLIENT where F_ID = 'O''Neil'");
  auto deletes = CreateDelInsUpdSQLList(db_, Table("T_CLIENT", "F_ID", "string", later), "");
  ASSERT_TRUE(deletes) << deletes.error().message;
  ASSERT_EQ(deletes->size(), 1u);
  EXPECT_EQ((*deletes)[0].deletesql(), "delete from T_CLIENT where F_ID = 'O''Neil'");
  EXPECT_EQ((*deletes)[0].keyvalue(), "'O''Neil'");
}

// T_ROOM gets the ignore marker without the caller asking for it, unlike T_CLIENT above. A shop ID
// limits the whole-table copy to that shop's rows, so S001 yields R1 and not R2; an empty ID
// yields both.
TEST_F(StatementsTest, IgnorableTablesAndTheShopFilter) {
  Run("insert into T_ROOM (F_ID, F_NAME, F_SHOPID) values ('R1', N'A', 'S001')");
  Run("insert into T_ROOM (F_ID, F_NAME, F_SHOPID) values ('R2', N'B', 'S002')");
  auto mine = CreateDelInsUpdSQLList(db_, Table("T_ROOM", "F_ID", "string", -1), "S001");
  ASSERT_TRUE(mine) << mine.error().message;
  ASSERT_EQ(mine->size(), 1u);
  EXPECT_EQ((*mine)[0].keyvalue(), "'R1'");
  EXPECT_TRUE((*mine)[0].insertsql().ends_with("')' --ignore") || (*mine)[0].insertsql().ends_with(") --ignore"));
  EXPECT_TRUE((*mine)[0].updatesql().ends_with(" --ignore"));
  auto all = CreateDelInsUpdSQLList(db_, Table("T_ROOM", "F_ID", "string", -1), "");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u);

  // The database's error is wrapped in a text that names the table.
  auto failed = CreateDelInsUpdSQLList(db_, Table("T_NOPE", "F_ID", "string", -1), "");
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message, StartsWith("生成更新和新增脚本时出错: 表：T_NOPE  错误: "));
}

// Returns key values ready to be pasted into a statement: a string key comes quoted with inner
// quotes doubled, an int one bare. The last argument is a condition, and an empty one means the
// whole table.
TEST_F(StatementsTest, FindAllFieldValuesQuotesAllButIntKeys) {
  Run("insert into T_X values ('K''1', N'a', 1)");
  Run("insert into T_X values ('K2', N'b', 2)");
  auto quoted = FindAllFieldValues(db_, "F_ID", "string", "T_X", "");
  ASSERT_TRUE(quoted);
  std::sort(quoted->begin(), quoted->end());
  EXPECT_THAT(*quoted, ElementsAre("'K''1'", "'K2'"));
  auto bare = FindAllFieldValues(db_, "F_SORT", "int", "T_X", "F_SORT > 1");
  ASSERT_TRUE(bare);
  EXPECT_THAT(*bare, ElementsAre("2"));
  EXPECT_FALSE(FindAllFieldValues(db_, "F_ID", "string", "T_NOPE", ""));
}

// Shows how a message is carried out. R1 exists, so its update runs; R3 does not, so its insert
// runs, although its key came bare. R2 is deleted, and the delete of R9 finds no row and is passed
// over without an error.
TEST_F(StatementsTest, AppliesUpdatesInsertsAndDeletesAndStoresTheVersion) {
  SetCatalogueVersion("T_ROOM", 3);
  Run("insert into T_ROOM (F_ID, F_NAME) values ('R1', N'old')");
  Run("insert into T_ROOM (F_ID, F_NAME) values ('R2', N'gone')");
  const std::vector<BaseSqlMsg> batch{
      Row("T_ROOM", "'R1'", "insert into T_ROOM (F_ID,F_NAME) values('R1','new')",
          "update T_ROOM set F_ID='R1',F_NAME='new' where F_ID = 'R1'", 41),
      Row("T_ROOM", "R3", "insert into T_ROOM (F_ID,F_NAME) values('R3','three')",
          "update T_ROOM set F_ID='R3',F_NAME='three' where F_ID = 'R3'", 40),
      Delete("T_ROOM", "'R2'", "delete from T_ROOM where F_ID = 'R2'"),
      Delete("T_ROOM", "'R9'", "delete from T_ROOM where F_ID = 'R9'"),  // missing: skipped
  };
  auto applied = UpdateInsertLocalDb(db_, batch, false);
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(*applied, "");
  EXPECT_EQ(Count("select count(*) from T_ROOM where F_ID = 'R1' and F_NAME = 'new'"), 1);
  EXPECT_EQ(Count("select count(*) from T_ROOM where F_ID = 'R3'"), 1);
  EXPECT_EQ(Count("select count(*) from T_ROOM where F_ID = 'R2'"), 0);
  // The second message carries 40 and the deletes carry 7. Neither the last nor the highest
  // version is looked for.
  EXPECT_EQ(CatalogueVersion("T_ROOM"), 41);  // the first message's version

  // An empty batch is an error, not a success with nothing done, and it leaves the stored version
  // alone.
  auto empty = UpdateInsertLocalDb(db_, {}, false);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "没有需要操作的记录");
  EXPECT_EQ(CatalogueVersion("T_ROOM"), 41);
}

// A batch of exactly 100 messages returns an empty summary and one of 101 returns the text. The
// first call inserts X0 to X99, so in the second call 100 rows are found locally and X100 is the
// one new row.
TEST_F(StatementsTest, SummaryOnlyAboveOneHundredRows) {
  std::vector<BaseSqlMsg> batch;
  for (int i = 0; i < 101; ++i) batch.push_back(XRow("X" + std::to_string(i), "n"));
  auto hundred = UpdateInsertLocalDb(db_, {batch.begin(), batch.begin() + 100}, false);
  ASSERT_TRUE(hundred) << hundred.error().message;
  EXPECT_EQ(*hundred, "");
  auto more = UpdateInsertLocalDb(db_, batch, false);
  ASSERT_TRUE(more) << more.error().message;
  EXPECT_EQ(*more, "同步基础表[T_X]成功，本地数据[100], 新增[1], 删除[0]");
}

// A statement ending in " --ignore" may fail without stopping the batch: R6 is still inserted
// after the two bad statements, and version 50 is stored. Without the marker the same statements
// end the batch with an error.
TEST_F(StatementsTest, FailedStatementsEndTheBatchUnlessMarkedIgnorable) {
  SetCatalogueVersion("T_ROOM", 3);
  Run("insert into T_ROOM (F_ID, F_NAME) values ('R1', N'a')");
  const std::string badUpdate = "update T_ROOM set F_NOPE='x' where F_ID = 'R1'";
  const std::string badInsert = "insert into T_ROOM (F_NOPE) values('x')";

  auto ignorable = UpdateInsertLocalDb(
      db_, {Row("T_ROOM", "'R1'", "", badUpdate + " --ignore", 50), Row("T_ROOM", "'R5'", badInsert + " --ignore", "", 50),
            Row("T_ROOM", "'R6'", "insert into T_ROOM (F_ID) values('R6')", "", 50)},
      false);
  ASSERT_TRUE(ignorable) << ignorable.error().message;
  EXPECT_EQ(Count("select count(*) from T_ROOM where F_ID = 'R6'"), 1);
  EXPECT_EQ(CatalogueVersion("T_ROOM"), 50);

  // The error text begins differently for a failed update and a failed insert, and quotes the
  // statement in full. The repair of failed downloads works from this text, so its form matters
  // beyond logging.
  auto update = UpdateInsertLocalDb(db_, {Row("T_ROOM", "'R1'", "", badUpdate, 60)}, false);
  ASSERT_FALSE(update);
  EXPECT_THAT(update.error().message, StartsWith("同步基础表时更新数据失败！ " + badUpdate + "  错误: "));
  auto insert = UpdateInsertLocalDb(db_, {Row("T_ROOM", "'R7'", badInsert, "", 60)}, false);
  ASSERT_FALSE(insert);
  EXPECT_THAT(insert.error().message, StartsWith("同步基础表时插入信息失败： " + badInsert + " 错误: "));
}

// A key the database cannot compare (a quote left undoubled, as delete keys travel) counts as
// no row, except that the server's delete still runs rather than being skipped for good.
TEST_F(StatementsTest, AFailedExistenceCheckCountsAsNoRowButNeverSkipsADelete) {
  SetCatalogueVersion("T_ROOM", 3);
  Run("insert into T_ROOM (F_ID, F_NAME) values ('R''7', N'a')");
  // The literal 'R'7' breaks the existence query, but the delete statement has its quote doubled
  // and removes the row. For R'8 the failed check counts as no row, so the insert runs. Its update
  // has no condition and would have set the name to x; the name b proves that it did not run.
  auto applied = UpdateInsertLocalDb(
      db_, {Delete("T_ROOM", "'R'7'", "delete from T_ROOM where F_ID = 'R''7'", 61),
            Row("T_ROOM", "'R'8'", "insert into T_ROOM (F_ID,F_NAME) values('R''8','b')", "update T_ROOM set F_NAME='x'", 61)},
      false);
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(Count("select count(*) from T_ROOM where F_ID = 'R''7'"), 0);
  EXPECT_EQ(Count("select count(*) from T_ROOM where F_ID = 'R''8' and F_NAME = 'b'"), 1);
  EXPECT_EQ(CatalogueVersion("T_ROOM"), 61);
}

// A chunk that fails is rolled back and replayed statement by statement: the rows before the
// failing statement stay applied and the rest do not; an ignorable failure costs only the replay.
TEST_F(StatementsTest, AFailedChunkIsReplayedStatementByStatement) {
  std::vector<BaseSqlMsg> batch;
  for (int i = 0; i < 300; ++i) batch.push_back(XRow(fmt::format("K{:03}", i), "n", 80));
  const std::string bad = "insert into T_X (F_NOPE) values('x')";
  for (const bool ignorable : {true, false}) {
    SCOPED_TRACE(ignorable ? "ignorable" : "failing");
    Run("delete from T_X");
    SetCatalogueVersion("T_X", 3);
    std::vector<BaseSqlMsg> stream = batch;
    // The table is empty at the start of each pass, so the rows take the insert path and replacing
    // the insert at index 150 is enough to make that message fail.
    stream[150].set_insertsql(ignorable ? bad + " --ignore" : bad);
    auto applied = UpdateInsertLocalDb(db_, stream, false);
    if (ignorable) {
      ASSERT_TRUE(applied) << applied.error().message;
      // The summary counts insert messages, not rows written: the ignored failure is among the
      // 300, while the table holds 299.
      EXPECT_EQ(*applied, "同步基础表[T_X]成功，本地数据[0], 新增[300], 删除[0]");
      EXPECT_EQ(Count("select count(*) from T_X"), 299);
      EXPECT_EQ(CatalogueVersion("T_X"), 80);
    } else {
      ASSERT_FALSE(applied);
      EXPECT_THAT(applied.error().message, StartsWith("同步基础表时插入信息失败： " + bad + " 错误: "));
      // K000 to K149 come before the failing message and stay. Nothing from index 150 on is
      // applied, and the stored version remains 3, so the next download starts from the old point.
      EXPECT_EQ(Count("select count(*) from T_X"), 150);
      EXPECT_EQ(Count("select count(*) from T_X where F_ID = 'K149'"), 1);
      EXPECT_EQ(CatalogueVersion("T_X"), 3);
    }
  }
}

// A row named twice in a stream sees what its first message did, as one statement after the
// other would, also when the keys differ only as the database ignores.
TEST_F(StatementsTest, ARowNamedTwiceSeesItsFirstMessage) {
  // Traced through: NEW is inserted, then deleted under the name new; GONE is deleted, then "gone
  // " is inserted again. X1 and the row named back remain, which makes two. If the messages were
  // judged by the state before the batch, the delete of new would be skipped as missing and "gone
  // " would be sent as an update that hits nothing.
  Run("insert into T_X values ('GONE', N'a', 1)");
  auto applied = UpdateInsertLocalDb(db_,
                                     {XRow("NEW", "n"), XRow("X1", "x"), Delete("T_X", "'new'", "delete from T_X where F_ID = 'new'"),
                                      Delete("T_X", "'GONE'", "delete from T_X where F_ID = 'GONE'"), XRow("gone ", "back")},
                                     false);
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(Count("select count(*) from T_X"), 2);
  EXPECT_EQ(Count("select count(*) from T_X where F_NAME = 'back'"), 1);
  EXPECT_EQ(Count("select count(*) from T_X where F_ID = 'NEW'"), 0);
}

// A full copy judges "the server lacks this row" as the database compares keys: a key that
// differs from the stored one in case, trailing blanks or number form names that row, whether
// it comes alone or within a chunk.
TEST_F(StatementsTest, FullCopyComparesKeysAsTheDatabaseDoes) {
  const BaseSqlMsg intFive = Row("T_KINDS", "+5", "insert into T_KINDS (F_ID,F_TEXT) values(+5,'b')",
                                 "update T_KINDS set F_ID=+5,F_TEXT='b' where F_ID = +5", 7, "int");
  const BaseSqlMsg intFiller = Row("T_KINDS", "6", "insert into T_KINDS (F_ID,F_TEXT) values(6,'f')",
                                   "update T_KINDS set F_ID=6,F_TEXT='f' where F_ID = 6", 7, "int");
  // Each case stores a row under one form of its key and sends the same row under another form
  // with the text b. The filler is an unrelated row with the text f, which makes the stream longer
  // than one message.
  struct Case {
    const char* name;
    std::string table, localRow;
    BaseSqlMsg sent, filler;
  } cases[] = {
      {"case", "T_X", "('R101', N'a', 1)", XRow("r101", "b"), XRow("FILL", "f")},
      {"trailing blank", "T_X", "('R2', N'a', 1)", XRow("R2 ", "b"), XRow("FILL", "f")},
      {"int form", "T_KINDS", "(5, 1, 1, 1, 1, 1, 1, 1, 1, N'a', 'c', 0x01, '2020-01-01', '07:30:00', '07:30:00', "
                              "'2020-01-01', '2020-01-01', '2020-01-01', '2020-01-01', NEWID())",
       intFive, intFiller},
  };
  for (const Case& c : cases) {
    for (const bool alone : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (alone ? ", alone" : ", in a chunk"));
      Run("delete from " + c.table);
      Run("insert into " + c.table + " values " + c.localRow);
      std::vector<BaseSqlMsg> stream{c.sent};
      if (!alone) stream.push_back(c.filler);
      auto applied = UpdateInsertLocalDb(db_, stream, true);
      ASSERT_TRUE(applied) << applied.error().message;
      const std::string textColumn = c.table == "T_X" ? "F_NAME" : "F_TEXT";
      // One row with the text b means that the sent message found or replaced the stored row and
      // that the row then survived the deletion of stale rows. Had the keys been compared as plain
      // text, the stored form would have looked stale and been removed.
      EXPECT_EQ(Count("select count(*) from " + c.table + " where " + textColumn + " = 'b'"), 1);
    }
  }
}

// A thousand rows, half of them present, cost a handful of requests to the database and no
// cancel: one existence query per few hundred rows and one batch per chunk.
TEST_F(StatementsTest, AChunkOfRowsCostsAFewRoundTrips) {
  std::vector<BaseSqlMsg> batch;
  for (int i = 0; i < 1000; ++i) batch.push_back(XRow(fmt::format("K{:04}", i), "n", 80));
  // Half of the rows are loaded before the trace position is taken, so that this call costs
  // nothing in the count below.
  ASSERT_TRUE(UpdateInsertLocalDb(db_, {batch.begin(), batch.begin() + 500}, false));
  const size_t before = emulator_->TraceLines().size();
  auto applied = UpdateInsertLocalDb(db_, batch, false);
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(*applied, "同步基础表[T_X]成功，本地数据[500], 新增[500], 删除[0]");
  // Reads one value from a result of a thousand rows. Giving up such a result early could send a
  // cancel to the server, which the trace would show as an attention. The request is included in
  // the limit of 12.
  ASSERT_TRUE(QueryFirstValue(db_, "select F_ID from T_X"));
  const auto lines = emulator_->TraceLines();
  EXPECT_LE(lines.size() - before, 12u);
  for (size_t at = before; at < lines.size(); ++at) EXPECT_THAT(lines[at], Not(HasSubstr("\"attention\""))) << at;
}

// A1 and O'B are stored already and named by the batch, NEW is added by it, and STALE is named by
// no message and has to go. The message for O'B has an update but no insert, so it only works if
// the bare key with its quote is recognised as the stored row.
TEST_F(StatementsTest, FullCopyDeletesOnlyTheRowsTheServerLacks) {
  Run("insert into T_X values ('A1', N'a', 1)");
  Run("insert into T_X values ('O''B', N'b', 1)");
  Run("insert into T_X values ('STALE', N'c', 1)");
  // Keys sent bare, one with a quote: the rows just written must not count as stale.
  auto applied = UpdateInsertLocalDb(db_, {XRow("A1", "a2"), Row("T_X", "O'B", "", "update T_X set F_NAME='b2' where F_ID = 'O''B'"),
                                           XRow("NEW", "n")},
                                     true);
  ASSERT_TRUE(applied) << applied.error().message;
  auto keys = FindAllFieldValues(db_, "F_ID", "string", "T_X", "");
  ASSERT_TRUE(keys);
  std::sort(keys->begin(), keys->end());
  EXPECT_THAT(*keys, ElementsAre("'A1'", "'NEW'", "'O''B'"));

  // A full copy must be about one table, since the stale rows are sought in that table alone. The
  // mismatch is noticed when the second message is reached, and the error names both tables.
  auto mixed = UpdateInsertLocalDb(db_, {XRow("A1", "a3"), Row("T_ROOM", "'R1'", "", "update T_ROOM set F_NAME='x'")}, true);
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().message, "全局更新时中存在不一样的表名，表1： T_X  表2: T_ROOM");
  EXPECT_EQ(Count("select count(*) from T_X where F_NAME = 'a3'"), 1);  // statements before it ran
}

TEST_F(StatementsTest, StaleRowDeleteFailuresAreToleratedForFourTables) {
  // Int keys that are not numbers make the stale-row delete fail on the server for real.
  Run("insert into T_WORKER (F_ID, F_NAME, F_CARDID) values ('W9', N'w', 'C9')");
  Run("insert into T_ROOM (F_ID, F_NAME) values ('R9', N'r')");
  // The row itself is inserted without trouble. Deleting the stale W9 under an int key type then
  // fails, which for T_WORKER is passed over: the call succeeds and version 70 is stored.
  auto worker = UpdateInsertLocalDb(
      db_, {Row("T_WORKER", "1", "insert into T_WORKER (F_ID,F_CARDID) values('1','C1')", "", 70, "int")}, true);
  ASSERT_TRUE(worker) << worker.error().message;
  EXPECT_EQ(CatalogueVersion("T_WORKER"), 70);

  auto room = UpdateInsertLocalDb(db_, {Row("T_ROOM", "1", "insert into T_ROOM (F_ID) values('1')", "", 70, "int")}, true);
  // T_ROOM is not among the tolerated tables, so the same failure ends the call. The message shows
  // the key as R9 without quotes, because values of an int key are written bare.
  ASSERT_FALSE(room);
  EXPECT_THAT(room.error().message, StartsWith("同步基础表时删除已经不存在的本地数据出错! 表名：T_ROOM  id: R9 错误： "));
}

}  // namespace
}  // namespace orvik
