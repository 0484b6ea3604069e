// The statements the agent runs against the shop database, in their exact texts, with the
// answers SQL Server gives.
#include <fmt/format.h>

#include "engine_test_fixture.h"

namespace emu::test {
namespace {

// Runs literal shop statements against a schema created before each test and compares counts,
// rendered rows and errors. Exec arranges data, Affected returns the row count of a write, Rows
// and Render give text with | between columns and a line break between rows, and Failure returns
// the error of a refused statement. Steps within a test build on the rows left by earlier ones, so
// moving one can change the numbers expected later. The schema switches change tracking on for the
// database before T_ROOM and T_RECEIVE, an order SQL Server requires; both have the primary key it
// needs.
constexpr const char* kShopSchema = R"SQL(
CREATE TABLE T_SYN_BASETABLE (F_TABLENAME varchar(50) NOT NULL PRIMARY KEY, F_SHOPID varchar(20),
  F_LASTDATETIME datetime, F_PRIORITY int, F_REMARK nvarchar(200), F_UPDATEINDEX int, F_ISFILTERSHOPID int,
  SYS_CHANGE_VERSION bigint, Key_Col_Name varchar(50), Key_Col_Type varchar(20), F_ISGO int, F_FKColName varchar(50))
CREATE TABLE T_SYSTEM (F_ID varchar(50) NOT NULL PRIMARY KEY, F_VALUE nvarchar(200), F_REMARK nvarchar(200),
  F_TYPE varchar(20), F_VERSION varchar(20), F_ADDDATE datetime)
CREATE TABLE T_WORKERQUEUEPARAMETER (F_KEY varchar(80) NOT NULL PRIMARY KEY, F_ID varchar(50), F_VALUE nvarchar(100),
  F_SHOPID varchar(20), F_REMARK nvarchar(100), F_ISHIDE varchar(5), F_TYPE varchar(20), F_VERSION varchar(20),
  F_ADDDATE datetime)
CREATE TABLE T_ROOM (F_ID varchar(20) NOT NULL PRIMARY KEY, F_NAME nvarchar(50), F_SHOPID varchar(20),
  F_PRICE money, F_ISUSE bit, F_SORT int, F_OPENTIME time, F_RATE float)
CREATE TABLE T_WORKER (F_ID nvarchar(20) NOT NULL PRIMARY KEY, F_NAME nvarchar(50), F_CARDID varchar(20))
CREATE UNIQUE NONCLUSTERED INDEX UNQ_T_WORKER_CARDID ON T_WORKER (F_CARDID) WHERE F_CARDID IS NOT NULL
CREATE TABLE T_NOKEY (F_ID varchar(20))
CREATE TABLE T_CHECKOUT (F_ID varchar(30) NOT NULL PRIMARY KEY, F_SHOPID varchar(20), F_CLIENTID varchar(30),
  F_DATETIME datetime, F_INTEGRAL real, F_ISCHECKED int)
CREATE TABLE T_RECEIVE (F_ID varchar(30) NOT NULL PRIMARY KEY, F_CHECKOUTID varchar(30),
  F_PRIORCHECKOUTID varchar(30), F_DATETIME datetime)
CREATE TABLE T_CREDIT (F_ID varchar(30) NOT NULL PRIMARY KEY, F_CHECKOUTID varchar(30), F_CLIENTID varchar(30),
  F_CREDITMONEY decimal(18,2), F_TYPE nvarchar(20), F_CREDITDATE datetime)
CREATE TABLE T_CHECKOUTPAYMENT (F_ID varchar(30) NOT NULL PRIMARY KEY, F_CHECKOUTID varchar(30),
  F_CLIENTID varchar(30), F_GATHERING decimal(18,2), F_TYPE nvarchar(20), F_INTEGRAL float)
CREATE TABLE T_UPDATELOG (F_ID int IDENTITY(1,1) NOT NULL PRIMARY KEY, F_SHOPID varchar(20), F_TABLENAME varchar(50),
  F_KEYID varchar(50), F_OPERATION nvarchar(200), F_DATETIME datetime, F_IsUpload int)
CREATE TABLE T_AUTOID (F_ID varchar(30) NOT NULL, F_TYPE int, F_VALUE int, F_FORMAT varchar(30),
  F_REMARK nvarchar(50), F_SHOPID varchar(20) NOT NULL, CONSTRAINT PK_T_AUTOID PRIMARY KEY (F_ID, F_SHOPID))
CREATE TABLE client_app_version (uid varchar(64) NOT NULL PRIMARY KEY, client_uid varchar(64), kind nvarchar(50),
  update_ver varchar(50), update_url nvarchar(500), update_date datetimeoffset, check_sum varchar(100),
  update_message nvarchar(1000))
CREATE INDEX IX_client_app_version_kind ON client_app_version (kind)
ALTER DATABASE KPLNSDBLocal SET CHANGE_TRACKING = ON (CHANGE_RETENTION = 2 DAYS, AUTO_CLEANUP = ON)
ALTER TABLE T_ROOM ENABLE CHANGE_TRACKING WITH (TRACK_COLUMNS_UPDATED = OFF)
ALTER TABLE T_RECEIVE ENABLE CHANGE_TRACKING WITH (TRACK_COLUMNS_UPDATED = OFF)
)SQL";

class ShopStatementsTest : public EngineTest {
 protected:
  // The schema creates its tables without existence checks, so it can run only once per database:
  // the base SetUp has to come first and leave one without these tables.
  void SetUp() override {
    EngineTest::SetUp();
    Exec(kShopSchema);
  }

  // Counts the last statement of the batch only. The result is -1 when the batch held no statement
  // or the last one reports no count, which keeps that apart from 0, a write that matched no row.
  int64_t Affected(const std::string& sql) {
    auto result = Run(sql);
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and fit
    // only void functions. After an error the method goes on and returns whatever count there is.
    EXPECT_FALSE(result.error) << sql << "\n-> " << (result.error ? result.error->message : "");
    return result.statements.empty() ? -1 : result.statements.back().rowCount.value_or(-1);
  }

  // Sends the value as nvarchar(4000) whatever the column holds, so comparing it with a varchar
  // key or with an int such as F_ISCHECKED relies on implicit conversion.
  static Param Text(const char* name, const std::string& value) {
    return {name, {SqlType::NVarChar, 4000}, value};
  }
  static Param Number(const char* name, int64_t value) { return {name, {SqlType::BigInt}, value}; }
};

TEST_F(ShopStatementsTest, SyncCatalogueQueriesAndUpdates) {
  Exec("INSERT INTO T_SYN_BASETABLE (F_TABLENAME, F_PRIORITY, SYS_CHANGE_VERSION, Key_Col_Name, Key_Col_Type, F_ISGO) "
       "VALUES ('T_ROOM', 5, -1, 'F_ID', 'string', 1), ('T_WORKER', 9, -1, 'F_ID', 'string', 1), "
       "('T_EMPTYKEY', 7, -1, '', 'string', 1), ('T_SHOP', 2, 40, 'F_ID', 'string', 1), "
       "('T_CHECKOUT', 1, 0, 'F_ID', 'string', 2)");
  // Version -1 and F_ISGO 1 hold for T_ROOM, T_WORKER and T_EMPTYKEY; the last drops out for its
  // empty Key_Col_Name. Descending priority then puts T_WORKER with 9 before T_ROOM with 5.
  EXPECT_EQ(Rows("SELECT F_TABLENAME FROM T_SYN_BASETABLE WHERE SYS_CHANGE_VERSION = @P1 and F_ISGO = @P2 and "
                 "(not Key_Col_Name is null) and (Key_Col_Name != '')  ORDER BY F_PRIORITY desc",
                 {Number("@P1", -1), Number("@P2", 1)}),
            "T_WORKER\nT_ROOM");
  // The lower-case t_shop has to find T_SHOP, as the comparison ignores case. T_EMPTYKEY is asked
  // for but fails the key test, and T_NONE has no row.
  EXPECT_EQ(Rows("SELECT F_TABLENAME FROM T_SYN_BASETABLE WHERE F_TABLENAME in (@P1,@P2,@P3) and F_ISGO = @P4 and "
                 "(not Key_Col_Name is null) and (Key_Col_Name != '') ORDER BY F_PRIORITY desc",
                 {Text("@P1", "t_shop"), Text("@P2", "T_EMPTYKEY"), Text("@P3", "T_NONE"), Number("@P4", 1)}),
            "T_SHOP");
  // An aggregate without GROUP BY yields one row even when nothing matches, so the answer is NULL
  // and not an empty result. For F_ISGO 1 the versions are -1, -1, -1 and 40.
  EXPECT_EQ(Rows("select max(SYS_CHANGE_VERSION) from T_SYN_BASETABLE where F_ISGO = 3"), "NULL");
  EXPECT_EQ(Rows("select max(SYS_CHANGE_VERSION) from T_SYN_BASETABLE where F_ISGO = 1"), "40");

  EXPECT_EQ(Affected("update T_Syn_BaseTable set SYS_CHANGE_VERSION = 1234, F_LASTDATETIME = (Select GetDate()) "
                     "where F_TABLENAME = 'T_ROOM'"),
            1);
  // The stored time cannot be compared with a fixed text, so the query turns a gap of under 60
  // seconds into 'now'; a larger gap would give NULL, as the CASE has no ELSE.
  EXPECT_EQ(Rows("SELECT SYS_CHANGE_VERSION, CASE WHEN abs(DATEDIFF(second, F_LASTDATETIME, GETDATE())) < 60 "
                 "THEN 'now' END FROM T_SYN_BASETABLE WHERE F_TABLENAME = 'T_ROOM'"),
            "1234|now");
  EXPECT_EQ(Affected("update T_Syn_BaseTable set F_ISGO = 2 where F_TABLENAME = 'T_SHOP'"), 1);
  Exec("INSERT INTO T_SYSTEM (F_ID, F_VALUE) VALUES ('TenantID', '88'), ('Version', 'V3.2.0 build 5')");
  EXPECT_EQ(Affected("update T_SYSTEM set F_VALUE = '3.3.0'  where F_ID = 'Version'"), 1);
  EXPECT_EQ(Rows("SELECT * FROM T_SYSTEM WHERE F_ID = @P1", {Text("@P1", "Version")}), "Version|3.3.0|NULL|NULL|NULL|NULL");
  // One row has a real NULL as its shop and the other the four letters 'NULL'; IS NULL must count
  // only the first.
  Exec("INSERT INTO T_WORKERQUEUEPARAMETER (F_KEY, F_ID, F_VALUE, F_SHOPID) VALUES ('InputDeleteCheckOutDays', "
       "'InputDeleteCheckOutDays', '30', NULL), ('InputDeleteCheckOutDaysNULL', 'InputDeleteCheckOutDays', '7', 'NULL')");
  EXPECT_EQ(Rows("SELECT count(*) FROM T_WORKERQUEUEPARAMETER WHERE F_SHOPID is null "), "1");
}

TEST_F(ShopStatementsTest, KeyColumnAndColumnTypeLookups) {
  // Each constraint name is looked up as an object so that only primary keys pass. The pattern is
  // an ordinary pointer and not a compile-time constant, hence fmt::runtime at each use.
  const char* keyQuery =
      "SELECT column_name\n\tFROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE\n\tWHERE "
      "OBJECTPROPERTY(OBJECT_ID(constraint_name), 'IsPrimaryKey') = 1\n\tAND table_name = '{}'";
  EXPECT_EQ(Rows(fmt::format(fmt::runtime(keyQuery), "T_ROOM")), "F_ID");
  // A composite key gives one row per column, expected in key order.
  EXPECT_EQ(Rows(fmt::format(fmt::runtime(keyQuery), "T_AUTOID")), "F_ID\nF_SHOPID");
  EXPECT_EQ(Rows(fmt::format(fmt::runtime(keyQuery), "T_NOKEY")), "");
  // The unique index of T_WORKER is no primary key.
  EXPECT_EQ(Rows(fmt::format(fmt::runtime(keyQuery), "T_WORKER")), "F_ID");

  // Joining on xusertype pairs a column with one type name. In SQL Server nvarchar and sysname
  // share an xtype, so a join on that would return an nvarchar column twice.
  const char* typeQuery =
      "SELECT  syscolumns.name,systypes.name as coltype,syscolumns.isnullable, syscolumns.length  \n\t\tFROM  "
      "syscolumns, systypes  WHERE  syscolumns.xusertype  =  systypes.xusertype \n\t\tAND  syscolumns.id  = "
      "object_id('{}') and syscolumns.name = '{}'";
  EXPECT_EQ(Rows(fmt::format(fmt::runtime(typeQuery), "T_ROOM", "F_ID")), "F_ID|varchar|0|20");
  // length is in bytes: nvarchar(20) takes two per character and gives 40, where varchar(20) gives
  // 20.
  EXPECT_EQ(Rows(fmt::format(fmt::runtime(typeQuery), "T_WORKER", "F_ID")), "F_ID|nvarchar|0|40");
  EXPECT_EQ(Rows(fmt::format(fmt::runtime(typeQuery), "T_ROOM", "F_PRICE")), "F_PRICE|money|1|8");
  EXPECT_EQ(Rows(fmt::format(fmt::runtime(typeQuery), "T_ROOM", "F_MISSING")), "");
  // T_SYN_BASETABLE has no rows in this test, so the update matches nothing.
  Exec("update T_SYN_BASETABLE set Key_Col_Name = 'F_ID', Key_Col_Type = 'string' where F_TABLENAME = 'T_ROOM'");
}

TEST_F(ShopStatementsTest, ChangeTrackingReaderStatements) {
  // Each of the three writes commits by itself and takes one version: the insert of both rows is
  // 1, the update 2 and the delete 3.
  Exec("INSERT INTO T_ROOM (F_ID, F_NAME) VALUES ('R1', N'一'), ('R2', N'二')");
  Exec("UPDATE T_ROOM SET F_NAME = N'三' WHERE F_ID = 'R1'");
  Exec("DELETE FROM T_ROOM WHERE F_ID = 'R2'");
  EXPECT_EQ(Rows("select CHANGE_TRACKING_CURRENT_VERSION()"), "3");
  // After version 1 come the update of R1 and the delete of R2. The key of R2 has to come from the
  // tracking data, since the row itself is gone.
  EXPECT_EQ(Rows("SELECT F_ID,SYS_CHANGE_OPERATION,SYS_CHANGE_VERSION FROM CHANGETABLE(CHANGES T_ROOM, 1) AS CT "
                 "ORDER BY F_ID"),
            "R1|U|2\nR2|D|3");
  // Seen from version 0, R1 was inserted and then updated. That nets to a single I, yet it carries
  // the later version, 2.
  EXPECT_EQ(Rows("SELECT F_ID,SYS_CHANGE_OPERATION,SYS_CHANGE_VERSION FROM CHANGETABLE(CHANGES T_ROOM, 0) AS CT "
                 "WHERE SYS_CHANGE_VERSION <= 2"),
            "R1|I|2");
  // The start version is exclusive: after 2 only the delete at 3 is left, and after 3 nothing is,
  // so max gives NULL.
  EXPECT_EQ(Rows("SELECT max(SYS_CHANGE_VERSION) FROM CHANGETABLE(CHANGES T_ROOM, 2) AS CT"), "3");
  EXPECT_EQ(Rows("SELECT max(SYS_CHANGE_VERSION) FROM CHANGETABLE(CHANGES T_ROOM, 3) AS CT"), "NULL");
  EXPECT_EQ(Rows("select sys.tables.name from sys.change_tracking_tables join sys.tables ON tables.object_id = "
                 "change_tracking_tables.object_id order by 1"),
            "T_RECEIVE\nT_ROOM");
  EXPECT_EQ(Rows("select count(*) from changetable(changes T_ROOM, 2) as changedTable"), "1");
  EXPECT_EQ(Rows("select count(*) from changetable(changes T_RECEIVE, 0) as changedTable"), "0");
}

// Follows one row through insert, update, refused update and delete. The trailing --ignore is a
// line comment that the end of the batch closes, with no line break after it.
TEST_F(ShopStatementsTest, GeneratedRowStatementsRunAsSqlServerRunsThem) {
  // The literal forms of generated statements: money bare, floats with six places, times quoted.
  EXPECT_EQ(Affected("insert into T_ROOM (F_ID,F_NAME,F_SHOPID,F_PRICE,F_ISUSE,F_SORT,F_OPENTIME,F_RATE) "
                     "values('R1','O''Brien','S1',12.5000,1,3,'07:30:00',1.500000) --ignore"),
            1);
  // The key is assigned its own value again, which must not count as a duplicate of the row being
  // updated.
  EXPECT_EQ(Affected("update T_ROOM set F_ID='R1',F_NAME='North',F_SHOPID='S1',F_PRICE=2.50,F_ISUSE=0,F_SORT=3,"
                     "F_OPENTIME='09:05:03.25',F_RATE=2.000000 where F_ID = 'R1' --ignore"),
            1);
  // Values come back in the form of their column type, not as written: 2.50 as money has four
  // decimals, the time is filled up to seven, and the float 2.000000 shrinks to 2.
  EXPECT_EQ(Rows("select * from T_ROOM where F_ID in ('R1')"), "R1|North|S1|2.5000|0|3|09:05:03.2500000|2");
  EXPECT_EQ(Rows("SELECT count(*) FROM T_ROOM WHERE F_ID = 'R1'"), "1");
  // A boolean written as true or false is a column name to SQL Server.
  SqlError error = Failure("update T_ROOM set F_ID='R1',F_ISUSE=true where F_ID = 'R1' --ignore");
  EXPECT_EQ(error.number, 207);
  EXPECT_EQ(error.message, "Invalid column name 'true'.");
  EXPECT_EQ(Failure("insert into T_ROOM (F_ID,F_ISUSE) values('R9',false)").message, "Invalid column name 'false'.");
  EXPECT_EQ(Affected("delete from T_ROOM where F_ID = 'R1' --ignore"), 1);
  // R1 was both inserted and deleted after version 0, so it nets to nothing, not even a D.
  EXPECT_EQ(Rows("SELECT F_ID, SYS_CHANGE_OPERATION FROM CHANGETABLE(CHANGES T_ROOM, 0) AS CT"), "");
}

// Moves a card from one worker to another. F_CARDID is kept unique by an index and not by a
// constraint, so a clash there gives 2601, while a clash on the primary key gives 2627.
TEST_F(ShopStatementsTest, WorkerCardRepair) {
  Exec("INSERT INTO T_WORKER (F_ID, F_NAME, F_CARDID) VALUES ('W1', N'Wang', '0001')");
  SqlError duplicate = Failure("insert into T_WORKER (F_ID,F_NAME,F_CARDID) values('W7','Li','0001')");
  EXPECT_EQ(duplicate.number, 2601);
  EXPECT_EQ(duplicate.severity, 14);
  EXPECT_EQ(duplicate.message,
            "Cannot insert duplicate key row in object 'dbo.T_WORKER' with unique index 'UNQ_T_WORKER_CARDID'. The "
            "duplicate key value is (0001).");
  // The index is filtered on F_CARDID IS NOT NULL, so a worker without a card stays outside it. W7
  // goes in that way and asks for card 0001 afterwards.
  Exec("INSERT INTO T_WORKER (F_ID, F_NAME) VALUES ('W7', N'Li')");
  EXPECT_EQ(Failure("update T_WORKER set F_ID='W7',F_NAME='Li',F_CARDID='0001' where F_ID = 'W7'").number, 2601);
  // W1 has to give up the card first: the update just refused for W7 succeeds unchanged once 0001
  // is free.
  EXPECT_EQ(Affected("UPDATE T_WORKER SET F_CARDID = NULL  WHERE F_CARDID = '0001'"), 1);
  EXPECT_EQ(Affected("update T_WORKER set F_ID='W7',F_NAME='Li',F_CARDID='0001' where F_ID = 'W7'"), 1);
  // w7 equals the stored W7 without regard to case, and F_CARDID stays NULL, so it is the primary
  // key that refuses the row.
  SqlError primary = Failure("insert into T_WORKER (F_ID,F_NAME) values('w7','x')");
  EXPECT_EQ(primary.number, 2627);
  // The schema gives this key no name, so its generated name ends in a part the test does not
  // spell out. rfind with position 0 can match only at the start, which makes this a prefix test;
  // the text after the name is searched for separately.
  EXPECT_EQ(primary.message.rfind("Violation of PRIMARY KEY constraint 'PK__T_WORKER__", 0), 0u) << primary.message;
  EXPECT_NE(primary.message.find("Cannot insert duplicate key in object 'dbo.T_WORKER'. The duplicate key value is "
                                 "(w7)."),
            std::string::npos);
}

// Of the 120 bills, 40 have NULL (n divisible by 3) and 80 have 0, so both halves of the claim's
// condition are needed for the counts to come out as 50, 50 and 20.
TEST_F(ShopStatementsTest, BillClaimsSumsAndPruning) {
  for (int batch = 0; batch < 3; ++batch) {
    std::string values;
    for (int i = 0; i < 40; ++i) {
      int n = batch * 40 + i;
      values += fmt::format("{}('B{:03}', 'S1', {}, GETDATE())", i ? ", " : "", n, n % 3 == 0 ? "NULL" : "0");
    }
    Exec("INSERT INTO T_CHECKOUT (F_ID, F_SHOPID, F_ISCHECKED, F_DATETIME) VALUES " + values);
  }
  const char* claim = "Update Top(50) T_CHECKOUT set F_ISCHECKED=6 WHERE F_ISCHECKED = 0 Or F_ISCHECKED Is null ";
  EXPECT_EQ(Rows("SELECT count(*) FROM T_CHECKOUT WHERE F_ISCHECKED = @P1", {Text("@P1", "6")}), "0");
  EXPECT_EQ(Affected(claim), 50);
  EXPECT_EQ(Query("SELECT * FROM T_CHECKOUT  WHERE F_ISCHECKED = 6").rows.size(), 50u);
  // The claimed bills move on to 1 before the next claim, so 6 marks only the batch in hand;
  // neither value matches the claim again.
  EXPECT_EQ(Affected("Update T_CHECKOUT set F_ISCHECKED=1 WHERE F_ISCHECKED = 6"), 50);
  EXPECT_EQ(Affected(claim), 50);
  Exec("Update T_CHECKOUT set F_ISCHECKED=1 WHERE F_ISCHECKED = 6");
  EXPECT_EQ(Affected(claim), 20);

  Exec("INSERT INTO T_CREDIT VALUES ('C1', 'B001', 'K1', 10.5, N'储值卡', GETDATE()), "
       "('C2', 'B001', 'K1', 2, N'现金', GETDATE())");
  // The type literal has no N prefix, yet it must match the nvarchar text stored with one. C2 is
  // of another type, so the sum is C1 alone: 10.5, shown as 10.50 by the column's scale of 2.
  ResultSet sum = Query(
      "select sum(F_CREDITMONEY) as Sum from T_CREDIT where F_CheckOutId = 'B001' and F_Type = '储值卡'");
  EXPECT_EQ(sum.columns.at(0).name, "Sum");
  EXPECT_EQ(Render(sum), "10.50");
  // T_CHECKOUTPAYMENT is empty here, so the sum is NULL rather than 0.
  EXPECT_EQ(Rows("select sum(F_Gathering) as Sum from T_CHECKOUTPAYMENT where F_CheckOutId = 'B001' and F_Type = "
                 "'储值卡'"),
            "NULL");
}

TEST_F(ShopStatementsTest, ClearingOldBillsReceptionsAndCredits) {
  // Only OLD passes the bill conditions of the receptions delete: NEW is within the 30 days, PRIOR
  // is named by R-LINK as its prior bill, and WAIT has 6 instead of 1.
  Exec("INSERT INTO T_CHECKOUT (F_ID, F_SHOPID, F_ISCHECKED, F_DATETIME) VALUES "
       "('OLD', 'S1', 1, GETDATE()-40), ('NEW', 'S1', 1, GETDATE()), ('PRIOR', 'S1', 1, GETDATE()-40), "
       "('WAIT', 'S1', 6, GETDATE()-40)");
  Exec("INSERT INTO T_RECEIVE (F_ID, F_CHECKOUTID, F_PRIORCHECKOUTID, F_DATETIME) VALUES "
       "('R-OLD', 'OLD', NULL, GETDATE()-40), ('R-NEW', 'NEW', NULL, GETDATE()), "
       "('R-PRIOR', 'PRIOR', NULL, GETDATE()-40), ('R-LINK', 'NEW', 'PRIOR', GETDATE()), "
       "('R-WAIT', 'WAIT', NULL, GETDATE()-40)");
  Exec("INSERT INTO T_CREDIT (F_ID, F_CHECKOUTID, F_CREDITDATE) VALUES ('C-OLD', 'OLD', GETDATE()-40), "
       "('C-NEW', 'NEW', GETDATE())");
  const int days = 30;
  // The innermost select leaves NULLs out because NOT IN over a list holding a NULL is never true.
  // Four of the five receptions have no prior bill, so without that filter nothing would be
  // deleted.
  std::string receptions = fmt::format(
      "Delete From T_Receive  where F_CheckOutID in{}\n\t(Select F_ID From T_CheckOut  where F_ShopID = '{}' and "
      "F_DateTime < (Select GetDate()-{})  and F_ISCHECKED=1\n\t and not F_ID in (select F_PRIORCHECKOUTID From "
      "T_Receive where not F_PRIORCHECKOUTID is NULL)\n\t) and F_PRIORCHECKOUTID is NULL and F_DATETIME <  (Select "
      "GetDate()-{}) ",
      std::string(59, ' '), "S1", days, days);
  std::string credits = fmt::format(
      "Delete From t_credit  where F_CheckOutID in \n\t(Select F_ID From T_CheckOut  where F_ShopID =  '{}' and "
      "F_ISCHECKED=1 and F_DateTime < (Select GetDate()-{}))\n and F_CREDITDATE < (Select GetDate()-{}) ",
      "S1", days, days);
  // A bill must also have a reception older than 30 days that still exists, so the count depends
  // on whether the receptions delete has run before.
  std::string bills = fmt::format(
      "Delete From T_CheckOut  where F_ShopID =  '{}' and F_DateTime < (Select GetDate()-{}) and "
      "F_ISCHECKED=1\n\t\t\t\t\t and not F_ID in (select F_PRIORCHECKOUTID From T_Receive where not F_PRIORCHECKOUTID "
      "is NULL)\n\t\t\t\t\t and F_ID in (select F_CHECKOUTID from T_RECEIVE where F_DATETIME < (Select GetDate()-{})) ",
      "S1", days, days);
  EXPECT_EQ(Affected(receptions), 1);
  EXPECT_EQ(Affected(credits), 1);
  // OLD lost its reception in the first statement; no bill keeps an old reception any more.
  EXPECT_EQ(Affected(bills), 0);
  EXPECT_EQ(Rows("SELECT F_ID FROM T_RECEIVE ORDER BY F_ID"), "R-LINK\nR-NEW\nR-PRIOR\nR-WAIT");
  EXPECT_EQ(Rows("SELECT F_ID FROM T_CREDIT"), "C-NEW");
  EXPECT_EQ(Affected("delete from T_RECEIVE where F_ID = 'R-NEW' and (F_CHECKOUTID is null or F_CHECKOUTID='')"), 0);
  EXPECT_EQ(Affected("delete from T_RECEIVE where F_ID in ('R-NEW','R-LINK')"), 2);
  // The three deleted receptions were also inserted since version 0 and net to nothing; the two
  // that remain show as inserts.
  EXPECT_EQ(Rows("SELECT F_ID, SYS_CHANGE_OPERATION FROM CHANGETABLE(CHANGES T_RECEIVE, 0) AS CT ORDER BY F_ID"),
            "R-PRIOR|I\nR-WAIT|I");
}

TEST_F(ShopStatementsTest, OperationLogClaimsAndPruning) {
  // Five batches of 900 give 4500 rows; SQL Server takes at most 1000 rows in the VALUES list of
  // one INSERT. At 61 days they are just past the prune's limit of 60, and F_IsUpload alternates
  // between NULL and 0.
  for (int batch = 0; batch < 5; ++batch) {
    std::string values;
    for (int i = 0; i < 900; ++i)
      values += fmt::format("{}('S1', 'T_ROOM', N'改房', GETDATE()-61, {})", i ? ", " : "", i % 2 ? "0" : "NULL");
    Exec("INSERT INTO T_UPDATELOG (F_SHOPID, F_TABLENAME, F_OPERATION, F_DATETIME, F_IsUpload) VALUES " + values);
  }
  // These four rows escape the prune for different reasons: the first by its table T_CLIENT, the
  // next two by the texts the LIKE patterns exclude, the last by its date.
  Exec("INSERT INTO T_UPDATELOG (F_SHOPID, F_TABLENAME, F_OPERATION, F_DATETIME, F_IsUpload) VALUES "
       "('S1', 'T_CLIENT', N'x', GETDATE()-400, 1), ('S1', 'T_ROOM', N'改单', GETDATE()-400, 1), "
       "('S1', 'T_ROOM', N'删单了', GETDATE()-400, 0), ('S1', 'T_ROOM', N'new', GETDATE(), NULL)");
  // TOP comes without ORDER BY, and the counts below rest on the claim taking its 300 from the
  // first 4500 rows: the last two of the extra rows match its condition as well.
  EXPECT_EQ(Affected("Update Top(300) T_UPDATELOG set F_IsUpload=6 WHERE F_IsUpload = 0 Or F_IsUpload Is null "), 300);
  EXPECT_EQ(Query("SELECT * FROM [T_UPDATELOG]  WHERE F_IsUpload = 6").rows.size(), 300u);
  EXPECT_EQ(Affected("Delete from T_UPDATELOG WHERE F_IsUpload = 6"), 300);
  const char* prune =
      "delete top(2000) from T_UPDATELOG where F_DATETIME < (Select GetDate()-60) \n\t\tand F_TABLENAME <> "
      "'T_SUPPLEMENT' and F_TABLENAME <> 'T_CLIENT' \n\t\tand (F_OPERATION not like '%改单%') and  (F_OPERATION not "
      "like '%删单%')";
  // 4500 less the 300 claimed and deleted leaves 4200, which go in steps of 2000, 2000 and 200; a
  // fourth run finds nothing.
  EXPECT_EQ(Affected(prune), 2000);
  EXPECT_EQ(Affected(prune), 2000);
  EXPECT_EQ(Affected(prune), 200);
  EXPECT_EQ(Affected(prune), 0);
  // Only two rows have F_IsUpload 1, and both are excluded, one by its table and the other by its
  // text.
  EXPECT_EQ(Affected("delete from T_UPDATELOG where F_DATETIME < (Select GetDate()-60) \n\t\tand F_IsUpload=1 and "
                     "F_TABLENAME <> 'T_SUPPLEMENT' and F_TABLENAME <> 'T_CLIENT' \n\t\tand (F_OPERATION not like "
                     "'%改单%') and  (F_OPERATION not like '%删单%')"),
            0);
  EXPECT_EQ(Rows("SELECT F_OPERATION FROM T_UPDATELOG ORDER BY F_ID"), "x\n改单\n删单了\nnew");
}

TEST_F(ShopStatementsTest, AutoIdCountersUpdateOrInsert) {
  Exec("INSERT INTO T_AUTOID VALUES ('CheckOut', 1, 10, 'yyMM', N'bill', 'S1')");
  // checkout finds CheckOut without regard to case, and the update leaves the stored spelling
  // alone, as the later query shows.
  EXPECT_EQ(Affected("update T_AutoId set F_Value = 42 where F_Id = 'checkout' and F_ShopId = 'S1'"), 1);
  // An update that finds no counter raises no error; the count of 0 is the only sign that the row
  // has to be inserted.
  EXPECT_EQ(Affected("update T_AutoId set F_Value = 7 where F_Id = 'Receive' and F_ShopId = 'S1'"), 0);
  Exec("INSERT INTO T_AUTOID (F_ID, F_TYPE, F_VALUE, F_FORMAT, F_REMARK, F_SHOPID) VALUES ('Receive', 2, 7, '', '', 'S1')");
  EXPECT_EQ(Rows("SELECT F_ID, F_VALUE FROM T_AUTOID WHERE F_ShopID = @P1 ORDER BY F_ID", {Text("@P1", "S1")}),
            "CheckOut|42\nReceive|7");
  // The key spans F_ID and F_SHOPID, and RECEIVE equals the stored Receive. The message lists both
  // parts in key order, in the spelling of the refused row.
  SqlError duplicate = Failure("INSERT INTO T_AUTOID (F_ID, F_SHOPID) VALUES ('RECEIVE', 'S1')");
  EXPECT_EQ(duplicate.message,
            "Violation of PRIMARY KEY constraint 'PK_T_AUTOID'. Cannot insert duplicate key in object 'dbo.T_AUTOID'. "
            "The duplicate key value is (RECEIVE, S1).");
}

TEST_F(ShopStatementsTest, VersionLedgerAndMigrationRecords) {
  Exec("IF NOT EXISTS (SELECT * FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = 'gorp_version') "
       "CREATE TABLE gorp_version (type nvarchar(255) NOT NULL PRIMARY KEY, update_ver nvarchar(255), "
       "update_ver_sum bigint, max_sql_ver nvarchar(255), max_sql_ver_sum bigint, min_sql_ver nvarchar(255), "
       "min_sql_ver_sum bigint, sql_amount int, datetime datetimeoffset, state nvarchar(255), "
       "http_port nvarchar(255), err_msg nvarchar(255))");
  Exec("INSERT INTO gorp_version (type, update_ver, update_ver_sum, sql_amount, datetime, state, http_port) "
       "VALUES ('CUR', '3.1.0', 3100, 0, '2024-01-05 10:20:30.1234567 +08:00', N'正常', ':1357'), "
       "('BEF', '3.2.0', 3200, 2, '2024-02-01 08:00:00 +08:00', N'正常', ':1357')");
  // The rotation after an upgrade, in one transaction.
  ASSERT_FALSE(session_->Begin(""));
  // type is the primary key, so the order matters: LAST has to be cleared before CUR is renamed to
  // it, and CUR renamed before a new CUR goes in. On this first rotation there is no LAST yet,
  // hence 0.
  EXPECT_EQ(Affected("delete from gorp_version where Type = 'LAST'"), 0);
  EXPECT_EQ(Affected("delete from gorp_version where Type = 'BEF'"), 1);
  EXPECT_EQ(Affected("UPDATE gorp_version SET type = 'LAST' WHERE type = 'CUR'"), 1);
  Exec("INSERT INTO gorp_version (type, update_ver, update_ver_sum, sql_amount, datetime, state, http_port) "
       "VALUES ('CUR', '3.2.0', 3200, 2, '2024-02-01 08:00:00 +08:00', N'正常', ':1357')");
  ASSERT_FALSE(session_->Commit());
  ResultSet ledger = Query("SELECT type, update_ver, datetime, state FROM gorp_version ORDER BY update_ver_sum");
  EXPECT_EQ(ledger.columns.at(2).type.type, SqlType::DateTimeOffset);
  // The offset is kept as written and the fraction filled up to seven digits, so 08:00:00 +08:00
  // reads 08:00:00.0000000 +08:00.
  EXPECT_EQ(Render(ledger), "LAST|3.1.0|2024-01-05 10:20:30.1234567 +08:00|正常\n"
                            "CUR|3.2.0|2024-02-01 08:00:00.0000000 +08:00|正常");
  Exec("IF OBJECT_ID('gorp_migrations') IS NULL CREATE TABLE gorp_migrations (id nvarchar(255) NOT NULL PRIMARY KEY, "
       "applied_at datetime NULL)");
  Exec("INSERT INTO gorp_migrations (id, applied_at) VALUES ('1_init.sql', GETDATE()), ('2_room.sql', GETDATE())");
  EXPECT_EQ(Affected("delete from gorp_migrations"), 2);
}

TEST_F(ShopStatementsTest, ClientPackageTable) {
  // The values go as nvarchar except update_date, which is bound as DateTimeOffset with its value
  // given as text.
  std::vector<Param> row{Text("@P1", "u1"), Text("@P2", "c1"), Text("@P3", "KELVO服务器"), Text("@P4", "3.2.0"),
                         Text("@P5", ":1357/file/3.2.0/KELVO服务器/a.rar"),
                         {"@P6", {SqlType::DateTimeOffset, 0, 7}, std::string("2024-03-01 00:00:00.0000000 +08:00")},
                         Text("@P7", "abc"), Text("@P8", "notes")};
  auto inserted = Run("INSERT INTO client_app_version (uid, client_uid, kind, update_ver, update_url, update_date, "
                      "check_sum, update_message) VALUES (@P1, @P2, @P3, @P4, @P5, @P6, @P7, @P8)",
                      row);
  // The message is read only when the assertion fails, which is when error holds a value.
  ASSERT_FALSE(inserted.error) << inserted.error->message;
  // kind is matched by text outside ASCII, which has to survive both the parameter and the column.
  EXPECT_EQ(Rows("SELECT uid, update_ver, update_date FROM client_app_version WHERE kind=@P1",
                 {Text("@P1", "KELVO服务器")}),
            "u1|3.2.0|2024-03-01 00:00:00.0000000 +08:00");
}

}  // namespace
}  // namespace emu::test
