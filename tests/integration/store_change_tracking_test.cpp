// The change-tracking reader and the metadata lookups on the shop database fixture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "fixtures/shop_database.h"
#include "store/change_tracking.h"
#include "store/sql_text.h"
#include "store/syn_base_table.h"

namespace orvik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::EmulatorProcess;

// Reads row changes, table versions and column metadata from an emulated shop database with change
// tracking, and checks the results against the SQL the emulator traced. The version counter
// belongs to the whole database and grows with each changing statement, so tests note Current()
// first and expect offsets from it. The message built here carries the table, its key column and
// the version to read from, which is what GetChanges and GetChangesByMaxVersion work on. The last
// tests cover a database without tracking, the quoting helpers and the link to the sync catalogue.
UpdateTableMsg Table(const std::string& name, const std::string& keyCol, int64_t version) {
  UpdateTableMsg msg;
  msg.set_tablename(name);
  msg.set_keycolname(keyCol);
  msg.set_keycoltype("string");
  msg.set_curverion(version);
  return msg;
}

// The emulator is shared by the suite and its change history is not cleared between tests. A test
// should therefore count from its own starting version and not assume an absolute one.
class ChangeTrackingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { emulator_ = new EmulatorProcess(test::ShopDatabaseOptions()); }
  static void TearDownTestSuite() { delete emulator_; }
  void SetUp() override { ASSERT_TRUE(db_.Open(emulator_->ConnectionString())); }

  // A failed read is recorded as a test failure and gives -1, so the calling test goes on with a
  // version no real change has.
  int64_t Current() {
    auto version = GetCTCurrentVersion(db_);
    EXPECT_TRUE(version) << version.error().message;
    return version.value_or(-1);
  }
  // Each call is one statement with its own commit, so each insert or update made through it
  // raises the version by one.
  void Run(const std::string& sql) { ASSERT_TRUE(db_.Exec(sql)) << sql; }

  static EmulatorProcess* emulator_;
  Database db_;
};
EmulatorProcess* ChangeTrackingTest::emulator_ = nullptr;

// With start as the base, C1 is inserted at start + 1, C2 at start + 2, and C1 is updated at start
// + 3. The queries below read this same history from different points.
TEST_F(ChangeTrackingTest, ChangesSinceAVersionWithNetOperations) {
  int64_t start = Current();
  Run("insert into T_CLIENT (F_ID, F_NAME) values ('C1', N'张三')");
  Run("insert into T_CLIENT (F_ID, F_NAME) values ('C2', N'李四')");
  int64_t afterInserts = Current();
  EXPECT_EQ(afterInserts, start + 2);
  Run("update T_CLIENT set F_MOBILE = '139' where F_ID = 'C1'");

  auto all = GetChanges(db_, Table("T_CLIENT", "F_ID", start));
  ASSERT_TRUE(all) << all.error().message;
  ASSERT_EQ(all->size(), 2u);
  std::map<std::string, AutoIDChangeVersion> byKey;
  for (const auto& c : *all) byKey[c.AutoId] = c;
  // Seen from before the insert, the insert and the later update merge into one insert, which
  // carries the version of the latest change, start + 3.
  EXPECT_EQ(byKey["C1"].SYS_CHANGE_OPERATION, "I");
  EXPECT_EQ(byKey["C1"].SYS_CHANGE_VERSION, start + 3);
  EXPECT_EQ(byKey["C2"].SYS_CHANGE_VERSION, start + 2);
  EXPECT_THAT(emulator_->TraceLines().back(),
              HasSubstr("SELECT F_ID,SYS_CHANGE_OPERATION,SYS_CHANGE_VERSION FROM CHANGETABLE(CHANGES T_CLIENT, " +
                        std::to_string(start) + ") AS CT"));

  auto recent = GetChanges(db_, Table("T_CLIENT", "F_ID", afterInserts));
  ASSERT_TRUE(recent);
  ASSERT_EQ(recent->size(), 1u);
  EXPECT_EQ((*recent)[0].AutoId, "C1");
  // Read from start + 2, C1 already existed, so the same row now counts as an update. C2 was
  // inserted exactly at that version and is left out, as the lower bound is exclusive.
  EXPECT_EQ((*recent)[0].SYS_CHANGE_OPERATION, "U");

  // The upper bound is compared with a row's latest version. C1 now stands at start + 3 and drops
  // out, although its insert at start + 1 lies inside the range; C2 at start + 2 remains.
  auto bounded = GetChangesByMaxVersion(db_, Table("T_CLIENT", "F_ID", start), start + 2);
  ASSERT_TRUE(bounded) << bounded.error().message;
  EXPECT_EQ(bounded->version, start + 2);
  ASSERT_EQ(bounded->changes.size(), 1u);
  EXPECT_EQ(bounded->changes[0].AutoId, "C2");
  EXPECT_THAT(emulator_->TraceLines().back(), HasSubstr(" AS CT WHERE SYS_CHANGE_VERSION <= " + std::to_string(start + 2)));

  EXPECT_THAT(*GetChanges(db_, Table("T_CLIENT", "F_ID", Current())), ElementsAre());
}

TEST_F(ChangeTrackingTest, EmptyNamesRunNothing) {
  // The number of traced statements is compared again at the end, which proves that the names are
  // rejected before any SQL is sent.
  size_t traced = emulator_->TraceLines().size();
  // Either name being empty is enough for the refusal. The error ends with the table name, so it
  // ends at the colon in the first case and with T_CLIENT in the second.
  for (const auto& table : {Table("", "F_ID", 0), Table("T_CLIENT", "", 0)}) {
    auto changes = GetChanges(db_, table);
    ASSERT_FALSE(changes);
    EXPECT_EQ(changes.error().message, "主键或表名不能为空：" + table.tablename());
    auto bounded = GetChangesByMaxVersion(db_, table, 9);
    ASSERT_FALSE(bounded);
    EXPECT_EQ(bounded.error().message, "主键或表名不能为空：" + table.tablename());
  }
  EXPECT_EQ(emulator_->TraceLines().size(), traced);
}

TEST_F(ChangeTrackingTest, TableMaxVersionCountsTheChangeAtItsOwnVersion) {
  Run("insert into T_CARD (F_ID, F_CARDNO) values ('6F9619FF-8B86-D011-B42D-00C04FC964FF', 'A1')");
  int64_t v = Current();
  // The start version is inclusive here, unlike in GetChanges: from v the change at v is still
  // found. From v + 1 there is none, and the null maximum reads as 0.
  const std::pair<int64_t, int64_t> cases[] = {{-1, v}, {0, v}, {v, v}, {v + 1, 0}};
  for (auto [from, expected] : cases) EXPECT_EQ(GetTableChangesMaxVersion(db_, "T_CARD", from), expected) << from;
  // The last case asked from v + 1, and the statement names v: CHANGETABLE returns changes after
  // the given version, so one is subtracted to include the start.
  EXPECT_THAT(emulator_->TraceLines().back(),
              HasSubstr("SELECT max(SYS_CHANGE_VERSION) FROM CHANGETABLE(CHANGES T_CARD, " + std::to_string(v) + ") AS CT"));
  EXPECT_FALSE(GetTableChangesMaxVersion(db_, "T_NOWHERE", 0)) << "a failing query is an error";
}

TEST_F(ChangeTrackingTest, TrackedTablesWithChangesInTheDatabasesOrder) {
  int64_t start = Current();
  EXPECT_THAT(*GetNeedTrackingTables(db_, start), ElementsAre());
  Run("insert into T_RECEIVE (F_ID, F_SHOPID) values ('R1', 'S001')");
  Run("insert into T_CLIENT (F_ID, F_NAME) values ('C9', N'王五')");
  // The order of tracked tables is up to the database, so the expected list is taken from the same
  // catalogue views instead of being written out.
  auto listed = SelectOneColList(db_,
                                 "select sys.tables.name from sys.change_tracking_tables join sys.tables ON "
                                 "tables.object_id = change_tracking_tables.object_id");
  ASSERT_TRUE(listed);
  std::vector<std::string> expected;
  for (const auto& name : *listed)
    if (name == "T_RECEIVE" || name == "T_CLIENT") expected.push_back(name);
  EXPECT_EQ(GetNeedTrackingTables(db_, start), expected);
  // T_RECEIVE changed at start + 1 and T_CLIENT at start + 2. The version given is exclusive here,
  // so only the second table is left.
  EXPECT_THAT(*GetNeedTrackingTables(db_, start + 1), ElementsAre("T_CLIENT"));
}

TEST_F(ChangeTrackingTest, VersionsAbove32BitsReadCorrectly) {
  // 2147483647 is the largest signed 32-bit value, so the insert that follows gets 2147483648, the
  // first version that no longer fits. The counter stays this high for tests that run later in the
  // suite.
  Run("EXEC sys.sp_emu_set_change_tracking_version 2147483647");
  Run("insert into T_CLIENT (F_ID, F_NAME) values ('BIG', N'大')");
  EXPECT_EQ(Current(), 2147483648);
  auto changes = GetChanges(db_, Table("T_CLIENT", "F_ID", 2147483647));
  ASSERT_TRUE(changes) << changes.error().message;
  ASSERT_EQ(changes->size(), 1u);
  EXPECT_EQ((*changes)[0].SYS_CHANGE_VERSION, 2147483648);
  EXPECT_EQ(GetTableChangesMaxVersion(db_, "T_CLIENT", 2147483648), 2147483648);
  EXPECT_THAT(*GetNeedTrackingTables(db_, 2147483647), ElementsAre("T_CLIENT"));
}

TEST_F(ChangeTrackingTest, KeyColumnAndColumnType) {
  EXPECT_EQ(GetKeyColName(db_, "T_ROOM"), "F_ID");
  EXPECT_EQ(GetKeyColName(db_, "T_AUTOID"), "F_SHOPID") << "the last column of a composite key";
  EXPECT_EQ(GetKeyColName(db_, "T_DISPOSE"), "F_ID");
  // A table without a key, or without existence, gives an empty name and not an error, so callers
  // have to check for the empty string.
  EXPECT_EQ(GetKeyColName(db_, "T_NOSUCH"), "");
  // The trace writes line breaks and tabs as backslash sequences, so the expected text holds them
  // in that form.
  EXPECT_THAT(emulator_->TraceLines().back(),
              HasSubstr("SELECT column_name\\n\\tFROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE\\n\\tWHERE "
                        "OBJECTPROPERTY(OBJECT_ID(constraint_name), 'IsPrimaryKey') = 1\\n\\tAND table_name = "
                        "'T_NOSUCH'"));

  auto id = GetColType(db_, "T_ROOM", "F_ID");
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(id->name, "F_ID");
  EXPECT_EQ(id->coltype, "varchar");
  EXPECT_EQ(id->isnullabe, "0");
  EXPECT_EQ(id->length, "20");
  EXPECT_EQ(GetColType(db_, "T_WORKER", "F_ID")->coltype, "nvarchar");
  // A column that isn't there is also a success, with all fields empty. Joining the four texts
  // checks them in one comparison.
  auto missing = GetColType(db_, "T_ROOM", "F_MISSING");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->name + missing->coltype + missing->isnullabe + missing->length, "");
  EXPECT_TRUE(GetColType(db_, "T_ROOM", "F_ID' or '1'='1")->name.empty()) << "names stay inside their literal";
}

TEST_F(ChangeTrackingTest, SingleValueReadersDifferOnUnreadableValues) {
  EXPECT_EQ(SelectOneIntCol(db_, "select count(*) from T_ROOM where F_ID = 'none'"), 0);
  // No row at all reads as 0, the same as a count of 0, while a row holding null is an error.
  // GetMaxChangeVersion in the catalogue differs: it takes null as 0.
  EXPECT_EQ(SelectOneIntCol(db_, "select F_SORT from T_ROOM where F_ID = 'none'"), 0) << "no row";
  EXPECT_FALSE(SelectOneIntCol(db_, "select max(F_SORT) from T_ROOM")) << "a null is a read error";
  EXPECT_FALSE(SelectOneIntCol(db_, "select * from T_NOWHERE"));
  EXPECT_EQ(SelectOneColList(db_, "select F_ID from T_SHOP"), std::vector<std::string>{"S001"});
  EXPECT_FALSE(SelectOneColList(db_, "select * from T_NOWHERE"));
}

// This emulator starts without the shop database options, so tracking is off and there is no
// current version. That must be an error, since a 0 could pass for a real version.
TEST(ChangeTrackingOff, CurrentVersionIsAReadError) {
  EmulatorProcess emulator;
  Database db;
  ASSERT_TRUE(db.Open(emulator.ConnectionString()));
  EXPECT_FALSE(GetCTCurrentVersion(db));
}

TEST(SqlText, QuotesAndNames) {
  EXPECT_EQ(QuoteEscaped("T_ROOM"), "T_ROOM");
  // Quotes that are already doubled are doubled again, so the function must be applied exactly
  // once to a raw value.
  EXPECT_EQ(QuoteEscaped("O'Neil''s"), "O''Neil''''s");
  // Plain names stay bare, including a leading # and Chinese characters. A space, a semicolon or a
  // leading digit brings brackets, and a ] inside is doubled: a]b becomes [a]]b]. A dotted name
  // stays bare if both parts are plain; otherwise the whole text is bracketed as one name, as with
  // a.b c.
  const std::pair<const char*, const char*> names[] = {
      {"T_ROOM", "T_ROOM"},     {"T_PackageTicket", "T_PackageTicket"}, {"#tmp", "#tmp"},
      {"房间", "房间"},          {"T ROOM", "[T ROOM]"},                 {"a]b", "[a]]b]"},
      {"T_ROOM; drop table x", "[T_ROOM; drop table x]"},              {"1abc", "[1abc]"},
      {"", "[]"},               {"dbo.T_ROOM", "dbo.T_ROOM"},           {"dbo.", "[dbo.]"},
      {"a.b c", "[a.b c]"},
  };
  for (auto [name, expected] : names) EXPECT_EQ(SqlName(name), expected) << name;
}

// An upload table, or a first download that becomes one, is read through change tracking on
// every check pass: the fixture must have it switched on for each of them.
TEST_F(ChangeTrackingTest, EveryTableTheCatalogueUploadsIsTracked) {
  SynBaseTable catalogue{.Db = &db_};
  for (int syncType : {kSyncUpload, kSyncFirstDownload}) {
    auto tables = catalogue.GetTablesByType(syncType);
    ASSERT_TRUE(tables) << tables.error().message;
    // An empty list would let the loop below pass without having checked a table.
    ASSERT_FALSE(tables->empty());
    for (const auto& table : *tables) {
      // Only the success of the read counts here, not what it returns. It fails for a table
      // without tracking and also for a catalogue row whose key column is empty.
      auto changes = GetChanges(db_, Table(table.BaseTableName, table.KeyColName, 0));
      EXPECT_TRUE(changes) << table.BaseTableName << ": " << changes.error().message;
    }
  }
}

}  // namespace
}  // namespace orvik
