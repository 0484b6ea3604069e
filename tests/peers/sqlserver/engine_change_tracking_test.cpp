// Change tracking: versions per committed transaction, net operations since a version,
// CHANGETABLE in queries, the catalog views, cleanup and high versions.
#include "engine_test_fixture.h"

namespace emu::test {
namespace {

// Runs SQL through the engine and compares the rendered result, with columns joined by "|", rows
// by line breaks and nulls shown as NULL. SetUp leaves T_CT tracked at version 0 with one row,
// 'old', that has no change record because it was inserted before tracking began. Several tests
// then note Version(), run statements and ask ChangesSince what happened after that point.
// Expected version numbers count the commits since SetUp, so an added statement that changes T_CT
// shifts the numbers after it.
class ChangeTrackingTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Exec("CREATE TABLE T_CT (F_ID varchar(10) NOT NULL PRIMARY KEY, F_V int)");
    Exec("INSERT INTO T_CT VALUES ('old', 1)");  // exists before tracking starts
    // The database switch has to come before the table's: with it off, enabling a table fails with
    // error 4996.
    Exec("ALTER DATABASE KPLNSDBLocal SET CHANGE_TRACKING = ON (CHANGE_RETENTION = 2 DAYS, AUTO_CLEANUP = ON)");
    Exec("ALTER TABLE T_CT ENABLE CHANGE_TRACKING WITH (TRACK_COLUMNS_UPDATED = OFF)");
  }

  std::string Version() { return Rows("select CHANGE_TRACKING_CURRENT_VERSION()"); }

  // The bound is exclusive: a change made in exactly that version is left out. The sort gives the
  // rendered text a fixed order.
  std::string ChangesSince(const std::string& version) {
    return Rows("SELECT F_ID, SYS_CHANGE_OPERATION FROM CHANGETABLE(CHANGES T_CT, " + version +
                ") AS CT ORDER BY F_ID");
  }
};

TEST_F(ChangeTrackingTest, EachCommittedTransactionGetsTheNextVersion) {
  EXPECT_EQ(Version(), "0");
  Exec("INSERT INTO T_CT VALUES ('a', 1)");
  EXPECT_EQ(Version(), "1");
  // Three changes in one transaction share version 2. Row 'a', inserted in version 1, is therefore
  // listed below with 2, its latest change.
  Exec("BEGIN TRAN INSERT INTO T_CT VALUES ('b', 1) UPDATE T_CT SET F_V = 2 WHERE F_ID = 'a' "
       "DELETE FROM T_CT WHERE F_ID = 'old' COMMIT");
  EXPECT_EQ(Version(), "2");
  // Neither a commit that touches just an untracked table nor a rollback uses up a version.
  Exec("CREATE TABLE T_PLAIN (F_ID int); INSERT INTO T_PLAIN VALUES (1)");  // untracked
  Exec("BEGIN TRAN INSERT INTO T_CT VALUES ('c', 1) ROLLBACK");
  EXPECT_EQ(Version(), "2");
  EXPECT_EQ(Rows("SELECT F_ID, SYS_CHANGE_VERSION FROM CHANGETABLE(CHANGES T_CT, 0) AS CT ORDER BY F_ID"),
            "a|2\nb|2\nold|2");
  // A statement that changes nothing is no change.
  Exec("UPDATE T_CT SET F_V = 9 WHERE F_ID = 'none'");
  EXPECT_EQ(Version(), "2");
}

TEST_F(ChangeTrackingTest, OperationsAreNetSinceTheGivenVersion) {
  struct Case {
    const char* name;
    const char* statements;
    const char* changes;
  };
  const Case cases[] = {
      {"insert then update", "INSERT INTO T_CT VALUES ('n', 1); UPDATE T_CT SET F_V = 2 WHERE F_ID = 'n'", "n|I"},
      {"insert then delete", "INSERT INTO T_CT VALUES ('n', 1); DELETE FROM T_CT WHERE F_ID = 'n'", ""},
      {"delete then insert", "DELETE FROM T_CT WHERE F_ID = 'old'; INSERT INTO T_CT VALUES ('old', 5)", "old|U"},
      {"update", "UPDATE T_CT SET F_V = 3", "old|U"},
      {"delete", "DELETE FROM T_CT", "old|D"},
      {"key change", "UPDATE T_CT SET F_ID = 'new' WHERE F_ID = 'old'", "new|I\nold|D"},
      {"rolled back", "BEGIN TRAN; DELETE FROM T_CT; ROLLBACK", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the table to the single row 'old'. The version is read after this, so neither the
    // reset nor an earlier case shows up in the changes. As 'old' exists at that version, deleting
    // and reinserting it nets to U, while 'n', inserted and deleted later, nets to nothing.
    Exec("DELETE FROM T_CT; INSERT INTO T_CT VALUES ('old', 1)");
    std::string since = Version();
    Exec(c.statements);
    EXPECT_EQ(ChangesSince(since), c.changes);
  }
  // Read from before a row's insert, an insert stays an insert whatever followed.
  Exec("DELETE FROM T_CT");
  // If this is version v, the first insert makes v+1, the delete v+2 and the second insert v+3.
  // Seen from v the row is new, so I; seen from v+1 it already existed, so U.
  std::string before = Version();
  Exec("INSERT INTO T_CT VALUES ('x', 1)");
  std::string between = Version();
  Exec("DELETE FROM T_CT WHERE F_ID = 'x'; INSERT INTO T_CT VALUES ('x', 2)");
  EXPECT_EQ(ChangesSince(before), "x|I");
  EXPECT_EQ(ChangesSince(between), "x|U");
}

TEST_F(ChangeTrackingTest, ChangeTableHasSqlServersColumnsAndJoinsWithTheTable) {
  Exec("INSERT INTO T_CT VALUES ('a', 7)");
  Exec("DELETE FROM T_CT WHERE F_ID = 'old'");
  ResultSet all = Query("SELECT * FROM CHANGETABLE(CHANGES T_CT, 0) AS CT ORDER BY F_ID");
  std::vector<std::string> names;
  std::vector<SqlType> types;
  for (const auto& column : all.columns) {
    names.push_back(column.name);
    types.push_back(column.type.type);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"SYS_CHANGE_VERSION", "SYS_CHANGE_CREATION_VERSION", "SYS_CHANGE_OPERATION",
                                             "SYS_CHANGE_COLUMNS", "SYS_CHANGE_CONTEXT", "F_ID"}));
  EXPECT_EQ(types, (std::vector<SqlType>{SqlType::BigInt, SqlType::BigInt, SqlType::NChar, SqlType::VarBinary,
                                         SqlType::VarBinary, SqlType::VarChar}));
  // The creation version of 'old' is NULL because its insert was not tracked; 'a' was created and
  // last changed in version 1.
  EXPECT_EQ(Render(all), "1|1|I|NULL|NULL|a\n2|NULL|D|NULL|NULL|old");
  // A deleted row lives on only in the change table, so the LEFT JOIN is what keeps 'old' in the
  // result, with NULL for F_V.
  EXPECT_EQ(Rows("SELECT CT.F_ID, r.F_V, CT.SYS_CHANGE_OPERATION FROM CHANGETABLE(CHANGES T_CT, 0) AS CT "
                 "LEFT JOIN T_CT r ON r.F_ID = CT.F_ID WHERE CT.SYS_CHANGE_VERSION <= 2 ORDER BY CT.F_ID"),
            "a|7|I\nold|NULL|D");
  EXPECT_EQ(Rows("SELECT F_ID,SYS_CHANGE_OPERATION,SYS_CHANGE_VERSION FROM CHANGETABLE(CHANGES T_CT, 1) AS CT "
                 "WHERE SYS_CHANGE_VERSION <= 2"),
            "old|D|2");
  // Version 5 lies beyond the current 2. That is no error: there are no changes, and max over none
  // gives one NULL row that still has type bigint.
  ResultSet max = Query("SELECT max(SYS_CHANGE_VERSION) FROM CHANGETABLE(CHANGES T_CT, 5) AS CT");
  EXPECT_EQ(max.columns[0].type.type, SqlType::BigInt);
  EXPECT_EQ(Render(max), "NULL");
}

TEST_F(ChangeTrackingTest, OtherSessionsSeeChangesOnlyOnceCommitted) {
  auto other = engine_->NewSession();
  auto otherRows = [&](const std::string& sql) { return Render(*other->Execute(sql).statements.at(0).resultSet); };
  // The transaction stays open while the other session reads, which must neither see the insert
  // nor be held up by it.
  Exec("BEGIN TRAN INSERT INTO T_CT VALUES ('a', 1)");
  EXPECT_EQ(otherRows("select CHANGE_TRACKING_CURRENT_VERSION()"), "0");
  EXPECT_EQ(otherRows("select count(*) from changetable(changes T_CT, 0) as changedTable"), "0");
  Exec("COMMIT");
  EXPECT_EQ(otherRows("select CHANGE_TRACKING_CURRENT_VERSION()"), "1");
  EXPECT_EQ(otherRows("select count(*) from changetable(changes T_CT, 0) as changedTable"), "1");
}

TEST_F(ChangeTrackingTest, CatalogViewsListTrackedTablesAndValidVersions) {
  Exec("CREATE TABLE T_OTHER (F_ID int PRIMARY KEY)");
  EXPECT_EQ(Rows("select sys.tables.name from sys.change_tracking_tables join sys.tables ON tables.object_id = "
                 "change_tracking_tables.object_id"),
            "T_CT");
  // Three commits: 'a' is inserted in version 1, the update touches 'old' and 'a' in 2, and 'b' is
  // inserted in 3. Cleaning up to 2 thus leaves 'b' alone.
  Exec("INSERT INTO T_CT VALUES ('a', 1); UPDATE T_CT SET F_V = 2; INSERT INTO T_CT VALUES ('b', 1)");
  EXPECT_EQ(Rows("SELECT CHANGE_TRACKING_MIN_VALID_VERSION(OBJECT_ID('T_CT'))"), "0");
  // The emulator's stand-in for the automatic cleanup: records up to version 2 are gone.
  Exec("EXEC sys.sp_emu_cleanup_change_tracking 'T_CT', 2");
  EXPECT_EQ(Rows("SELECT CHANGE_TRACKING_MIN_VALID_VERSION(OBJECT_ID('T_CT'))"), "2");
  EXPECT_EQ(Rows("select min_valid_version from sys.change_tracking_tables"), "2");
  // Asking from 0, below the minimum valid version 2, still returns what is left instead of
  // failing.
  EXPECT_EQ(ChangesSince("0"), "b|I");
  Exec("ALTER TABLE T_CT DISABLE CHANGE_TRACKING");
  EXPECT_EQ(Rows("select count(*) from sys.change_tracking_tables"), "0");
  EXPECT_EQ(Failure("select * from changetable(changes T_CT, 0) as c").number, 22105);
}

TEST_F(ChangeTrackingTest, ColumnChangesKeepTheTableTracked) {
  Exec("INSERT INTO T_CT VALUES ('a', 300)");
  // The refused change must leave the column as it was; the 300 is converted to text further down.
  EXPECT_EQ(Failure("ALTER TABLE T_CT ALTER COLUMN F_V tinyint").message,
            "Arithmetic overflow error for data type tinyint, value = 300.");
  Exec("ALTER TABLE T_CT ALTER COLUMN F_V varchar(10) NOT NULL");
  Exec("ALTER TABLE T_CT ADD F_NOTE nvarchar(20)");
  // 'A' finds the row stored as 'a', since the comparison ignores case.
  ResultSet rows = Query("SELECT F_V FROM T_CT WHERE F_ID = 'A'");
  EXPECT_EQ(rows.columns.at(0).type.type, SqlType::VarChar);
  EXPECT_FALSE(rows.columns.at(0).type.nullable);
  EXPECT_EQ(Render(rows), "300");
  std::string since = Version();
  Exec("UPDATE T_CT SET F_NOTE = N'x' WHERE F_ID = 'old'");
  EXPECT_EQ(ChangesSince(since), "old|U");
  EXPECT_EQ(Failure("ALTER TABLE T_CT ALTER COLUMN F_ID varchar(20) NOT NULL").number, 5074);
}

TEST_F(ChangeTrackingTest, VersionsGoBeyondThe32BitRange) {
  // 2147483647 is the largest signed 32-bit value, so the next commit needs 64 bits.
  Exec("EXEC sys.sp_emu_set_change_tracking_version 2147483647");
  Exec("INSERT INTO T_CT VALUES ('big', 1)");
  EXPECT_EQ(Version(), "2147483648");
  EXPECT_EQ(Rows("SELECT F_ID, SYS_CHANGE_VERSION FROM CHANGETABLE(CHANGES T_CT, 2147483647) AS CT"),
            "big|2147483648");
  // The version cannot be set back: 5 is below the current 2147483648.
  EXPECT_TRUE(Run("EXEC sys.sp_emu_set_change_tracking_version 5").error);
}

TEST_F(ChangeTrackingTest, SwitchesAreRefusedAsSqlServerRefusesThem) {
  Exec("CREATE TABLE T_NOKEY (F_ID int)");
  SqlError noKey = Failure("ALTER TABLE T_NOKEY ENABLE CHANGE_TRACKING");
  EXPECT_EQ(noKey.number, 4997);
  EXPECT_EQ(noKey.message,
            "Cannot enable change tracking on table 'T_NOKEY'. Change tracking requires a primary key on the table. "
            "Create a primary key on the table before enabling change tracking.");
  // Refused while T_CT is still tracked; the same statement succeeds once the table's tracking is
  // disabled.
  EXPECT_EQ(Failure("ALTER DATABASE KPLNSDBLocal SET CHANGE_TRACKING = OFF").number, 22115);
  Exec("ALTER TABLE T_CT DISABLE CHANGE_TRACKING");
  Exec("ALTER DATABASE KPLNSDBLocal SET CHANGE_TRACKING = OFF");
  EXPECT_EQ(Version(), "NULL");
  // This table has a primary key, so the database switch is the one obstacle left.
  Exec("CREATE TABLE T_KEY (F_ID int PRIMARY KEY)");
  EXPECT_EQ(Failure("ALTER TABLE T_KEY ENABLE CHANGE_TRACKING").number, 4996);
  EXPECT_EQ(Failure("select * from changetable(changes T_MISSING, 0) as c").message,
            "Invalid object name 'T_MISSING'.");
}

}  // namespace
}  // namespace emu::test
