// The emulator through the FreeTDS ODBC driver: login, every column type, parameters,
// transactions, errors, large values, cancel and concurrent connections.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "odbc_client.h"
#include "odbc_expect.h"
#include "support/emulator_process.h"

namespace orvik::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Optional;

// Both tables live as long as the suite and no test clears them, so tests share their rows. Each
// test therefore uses its own F_ID values in T_ROOM (7, then ranges from 20 to 52, then 1000 and
// up), and T_BIG holds 1 and 100 to 599. A new test that reuses a number meets error 2627 or
// changes another test's count. Only F_ID is NOT NULL, so a test may insert just the columns it
// needs.
constexpr const char* kShopSchema = R"sql(
CREATE TABLE T_ROOM (F_ID int NOT NULL PRIMARY KEY, F_NAME nvarchar(50), F_CODE varchar(50), F_PRICE decimal(10,2), F_UPDATED datetime);
CREATE TABLE T_BIG (F_ID int NOT NULL PRIMARY KEY, F_TEXT nvarchar(max), F_BYTES varbinary(max));
)sql";

// One emulator serves every test of the suite, and each test opens its own connections to it.
// Tables, rows and trace lines left by one test are visible to those that run after it, so some
// counts below depend on the order in which the tests are declared.
class EmulatorOdbcTest : public ::testing::Test {
 protected:
  // Runs once before the first test. The pointer is static because the suite hooks and
  // Connection() are static and have no fixture object to hold it; the fixture owns the process
  // until TearDownTestSuite deletes it.
  static void SetUpTestSuite() { emulator_ = new EmulatorProcess(EmulatorProcess::Options{.initSql = kShopSchema}); }
  static void TearDownTestSuite() {
    delete emulator_;
    emulator_ = nullptr;
  }
  static std::string Connection() { return emulator_->ConnectionString(); }
  // For queries that must give exactly one result set with one row. The checks are EXPECT because
  // ASSERT cannot be used in a function that returns a value. After a failed check, at(0) throws
  // on an empty result instead of reading past its end, while a surplus row is reported and the
  // first one returned.
  static OdbcRow Row(OdbcConnection& db, const std::string& sql, const std::vector<OdbcParam>& params = {}) {
    auto result = db.Execute(sql, params);
    EXPECT_EQ(result.sets.size(), 1u) << sql;
    EXPECT_EQ(result.sets.at(0).rows.size(), 1u) << sql;
    return result.sets.at(0).rows.at(0);
  }
  static EmulatorProcess* emulator_;
};

EmulatorProcess* EmulatorOdbcTest::emulator_ = nullptr;

TEST_F(EmulatorOdbcTest, LoginReportsServerDatabaseAndVersion) {
  OdbcConnection db(Connection());
  EXPECT_EQ(db.Info(SQL_DBMS_NAME), "Microsoft SQL Server");
  // Only the start is compared, so the rest of the version number is free to change.
  EXPECT_THAT(db.Info(SQL_DBMS_VER), ::testing::StartsWith("16.00"));
  EXPECT_EQ(db.Info(SQL_DATABASE_NAME), "ShopDB");
}

TEST_F(EmulatorOdbcTest, RefusedLoginsCarrySqlServerErrors) {
  // An emulator started without --database holds master alone and refuses the shop's name.
  ScratchFolder dir;
  // Port 0 lets the system pick a free port, so this second emulator cannot collide with the
  // shared one. The number it got is known only from the line it prints.
  ChildProcess bare(EmulatorBinary(), {"--port", "0", "--db", (dir.path() / "bare.db").string()});
  auto listening = bare.WaitForLine("listening on ");
  ASSERT_TRUE(listening) << bare.Stderr();
  // Takes what follows the prefix: "listening on 50123" gives 50123. The ASSERT above must come
  // first, because listening is dereferenced here.
  int barePort = std::stoi(listening->substr(std::string("listening on ").size()));
  // The port defaults to the shared emulator's, so only the last case names one. That case and the
  // master login further down both use the password "x": the bare emulator refuses the missing
  // database with 4060, not the password with 18456.
  struct Case {
    std::string what, user, password, database;
    int native;
    std::string message;
    int port = emulator_->port();
  } cases[] = {
      {"wrong password", "sa", "nope", "ShopDB", 18456, "Login failed for user 'sa'."},
      {"unknown user", "intruder", "Orvik#2024", "ShopDB", 18456, "Login failed for user 'intruder'."},
      {"unknown database", "sa", "Orvik#2024", "OtherDB", 4060, "Cannot open database \"OtherDB\" requested by the login. The login failed."},
      {"a database the bare emulator lacks", "sa", "x", "ShopDB", 4060,
       "Cannot open database \"ShopDB\" requested by the login. The login failed.", barePort},
  };
  for (const auto& c : cases) {
    // Built by hand because each case changes one part of a login, which the ready-made string
    // from Connection() does not allow.
    std::string connection = "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=" + std::to_string(c.port) + ";UID=" + c.user +
                             ";PWD=" + c.password + ";DATABASE=" + c.database + ";TDS_Version=7.4;Encryption=off";
    try {
      OdbcConnection db(connection);
      ADD_FAILURE() << c.what << ": login accepted";
    } catch (const OdbcError& e) {
      // A refused login can carry several diagnostic records. Number and text must match within
      // the same record, but it may be any of them, so the order in which the driver lists them
      // does not matter.
      bool found = false;
      for (const auto& d : e.diagnostics()) found |= d.native == c.native && d.message.find(c.message) != std::string::npos;
      EXPECT_TRUE(found) << c.what << ": " << e.what();
    }
  }
  OdbcConnection db(Connection());  // and the server still serves
  EXPECT_THAT(Row(db, "select 1"), ElementsAre(Optional(std::string("1"))));
  // The bare emulator does accept a login to master, which shows that the 4060 above came from the
  // database name and not from the user or password.
  OdbcConnection master("DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=" + std::to_string(barePort) +
                        ";UID=sa;PWD=x;DATABASE=master;TDS_Version=7.4;Encryption=off");
  EXPECT_THAT(Row(master, "SELECT DB_NAME()"), ElementsAre(Optional(std::string("master"))));
}

// Each declared type travels as SQL Server sends it; the driver's own conversions must give
// back exactly the stored value.
TEST_F(EmulatorOdbcTest, EveryColumnTypeReadsBackExactly) {
  // A case's position i gives its column the name C<i>. Several literals sit where a sloppy
  // conversion would show: the lowest smallint and int, and 9007199254740993, which is 2^53 + 1
  // and would come back as ...992 through a double. Fixed-length types come back padded: char(5)
  // 'ab' with three spaces, binary(4) 0x0102 as 01020000.
  struct Case {
    const char* type;
    const char* literal;
    const char* text;       // as SQLGetData(SQL_C_CHAR) returns it
    SQLSMALLINT sqlType;    // as the driver describes SQL Server's wire type
  } cases[] = {
      {"bit", "1", "1", SQL_BIT},
      {"tinyint", "255", "255", SQL_TINYINT},
      {"smallint", "-32768", "-32768", SQL_SMALLINT},
      {"int", "-2147483648", "-2147483648", SQL_INTEGER},
      {"bigint", "9007199254740993", "9007199254740993", SQL_BIGINT},
      {"real", "1.25", "1.25", SQL_REAL},
      {"float", "3.5", "3.5", SQL_DOUBLE},
      {"decimal(10,2)", "12345.67", "12345.67", SQL_NUMERIC},
      {"numeric(38,4)", "-1.5", "-1.5000", SQL_NUMERIC},
      {"money", "12.3456", "12.3456", SQL_DECIMAL},
      {"smallmoney", "-2.5", "-2.5000", SQL_DECIMAL},
      {"char(5)", "'ab'", "ab   ", SQL_CHAR},
      {"varchar(20)", "'plain'", "plain", SQL_VARCHAR},
      {"varchar(20)", "N'中文测试'", "中文测试", SQL_VARCHAR},
      {"text", "'long text'", "long text", SQL_LONGVARCHAR},
      {"nchar(4)", "N'x'", "x   ", SQL_WCHAR},
      {"nvarchar(20)", "N'héllo ☃ 中'", "héllo ☃ 中", SQL_WVARCHAR},
      {"ntext", "N'宽文本'", "宽文本", SQL_WLONGVARCHAR},
      {"date", "'2024-01-05'", "2024-01-05", SQL_TYPE_DATE},
      {"time", "'10:20:30.1234567'", "10:20:30.1234567", -154},
      {"datetime", "'2024-01-05 10:20:30.123'", "2024-01-05 10:20:30.123", SQL_TYPE_TIMESTAMP},
      {"datetime2", "'2024-01-05 10:20:30.1234567'", "2024-01-05 10:20:30.1234567", SQL_TYPE_TIMESTAMP},
      {"smalldatetime", "'2024-01-05 10:20'", "2024-01-05 10:20:00", SQL_TYPE_TIMESTAMP},
      {"datetimeoffset", "'2024-01-05 10:20:30.1234567 +08:00'", "2024-01-05 10:20:30.1234567 +08:00", -155},
      {"binary(4)", "0x0102", "01020000", SQL_BINARY},
      {"varbinary(10)", "0xDEAD", "dead", SQL_VARBINARY},
      {"image", "0xBEEF", "beef", SQL_LONGVARBINARY},
      {"uniqueidentifier", "'6F9619FF-8B86-D011-B42D-00C04FC964FF'", "6F9619FF-8B86-D011-B42D-00C04FC964FF", SQL_GUID},
      {"nvarchar(max)", "N'最大'", "最大", SQL_WVARCHAR},
      {"varchar(max)", "'max'", "max", SQL_VARCHAR},
      {"varbinary(max)", "0x00FF", "00ff", SQL_VARBINARY},
  };
  // The four statements grow together, one column per case, so that column, value and expected
  // text share the index i. The first two cases give "..., C0 bit, C1 tinyint" and "(1, 1, 255".
  // The closing parenthesis is added when each statement is executed.
  std::string create = "CREATE TABLE T_TYPES (F_ID int NOT NULL PRIMARY KEY";
  std::string values = "INSERT INTO T_TYPES VALUES (1";
  std::string nulls = "INSERT INTO T_TYPES VALUES (2";
  std::string select = "SELECT ";
  for (size_t i = 0; i < std::size(cases); ++i) {
    create += ", C" + std::to_string(i) + " " + cases[i].type;
    values += std::string(", ") + cases[i].literal;
    nulls += ", NULL";
    // The first name takes no comma, giving "SELECT C0, C1, ...". F_ID is left out of the list, so
    // result column i belongs to cases[i] without an offset.
    select += (i ? ", C" : "C") + std::to_string(i);
  }
  OdbcConnection db(Connection());
  db.Execute(create + ")");
  db.Execute(values + ")");
  db.Execute(nulls + ")");
  // The order puts the row of values at index 0 and the row of NULLs at index 1, which the loop
  // below relies on.
  auto result = db.Execute(select + " FROM T_TYPES ORDER BY F_ID");
  // These two are ASSERTs because the loop indexes sets and rows without a check of its own.
  ASSERT_EQ(result.sets.size(), 1u);
  const auto& set = result.sets[0];
  ASSERT_EQ(set.rows.size(), 2u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].type);
    EXPECT_EQ(set.rows[0][i], std::optional<std::string>(cases[i].text));
    EXPECT_EQ(set.columns[i].sqlType, cases[i].sqlType);
    // A NULL must arrive as nullopt, which is distinct from an empty string, for each of the
    // types.
    EXPECT_EQ(set.rows[1][i], std::nullopt);
  }
}

TEST_F(EmulatorOdbcTest, ParametersTravelTypedAndAreTraced) {
  OdbcConnection db(Connection());
  // The last field counts billionths of a second, so 500'000'000 is half a second and reads back
  // as ".500".
  SQL_TIMESTAMP_STRUCT updated{2024, 3, 9, 8, 7, 6, 500'000'000};
  db.Execute("INSERT INTO T_ROOM (F_ID, F_NAME, F_CODE, F_PRICE, F_UPDATED) VALUES (?, ?, ?, ?, ?)",
             {int64_t{7}, WideText{"贵宾房 ☃"}, NarrowText{"VIP-中"}, Decimal{"88.50", 10, 2}, updated});
  EXPECT_THAT(Row(db, "SELECT F_NAME, F_CODE, F_PRICE, F_UPDATED FROM T_ROOM WHERE F_ID = ?", {int64_t{7}}),
              ElementsAre(Optional(std::string("贵宾房 ☃")), Optional(std::string("VIP-中")), Optional(std::string("88.50")),
                          Optional(std::string("2024-03-09 08:07:06.500"))));
  // std::monostate is the parameter without a value. F_NAME = NULL is not true for any row, so the
  // count rests on the second condition: no row may have a NULL F_CODE yet. Later tests insert
  // such rows, so this test has to run before them.
  EXPECT_THAT(Row(db, "SELECT COUNT(*) FROM T_ROOM WHERE F_NAME = ? OR F_CODE IS NULL", {std::monostate{}}),
              ElementsAre(Optional(std::string("0"))));

  bool traced = false;
  // The trace covers the whole emulator, so it also holds statements of other tests, and the loop
  // has to pick out its own INSERT. Each line is one JSON object.
  for (const auto& line : emulator_->TraceLines()) {
    auto entry = nlohmann::json::parse(line);
    // The order of the two conditions matters: "sql" is read only once the entry is known to be an
    // sp_prepexec call, and other entries are skipped without needing that field.
    if (entry.value("procedure", "") != "sp_prepexec" || entry["sql"].get<std::string>().find("INSERT INTO T_ROOM") == std::string::npos) continue;
    traced = true;
    // Every parameterized INSERT INTO T_ROOM traced so far must have five parameters. Later tests
    // send the same kind of INSERT with fewer, which is another reason for this test to come
    // early.
    ASSERT_EQ(entry["params"].size(), 5u);
    EXPECT_EQ(entry["params"][0]["name"], "@P1");
    // The value is compared with a number, not with "7": the trace keeps the parameter's type.
    EXPECT_EQ(entry["params"][0]["value"], 7);
    EXPECT_EQ(entry["params"][1]["value"], "贵宾房 ☃");
    EXPECT_EQ(entry["params"][2]["value"], "VIP-中");
  }
  // Without this flag a trace holding no matching entry would pass, since the checks in the loop
  // would never run.
  EXPECT_TRUE(traced);
}

// The shop's collation is Chinese_PRC_CI_AS: varchar holds code page 936, so Chinese survives
// both ways, and what 936 cannot hold turns into '?' as on SQL Server.
TEST_F(EmulatorOdbcTest, VarcharCarriesChineseInCodePage936) {
  OdbcConnection db(Connection());
  // Three ways into a varchar column: a plain literal, a narrow parameter, and an N'' literal that
  // is converted when stored. Only the last holds a character outside code page 936, the snowman,
  // which reads back as '?'.
  db.Execute("INSERT INTO T_ROOM (F_ID, F_CODE) VALUES (20, '足浴区'), (21, ?), (22, N'雪人☃')", {NarrowText{"桑拿房"}});
  auto result = db.Execute("SELECT F_CODE FROM T_ROOM WHERE F_ID >= 20 AND F_ID <= 22 ORDER BY F_ID");
  ASSERT_EQ(result.sets.size(), 1u);
  EXPECT_THAT(result.sets[0].rows, ElementsAre(ElementsAre(Optional(std::string("足浴区"))), ElementsAre(Optional(std::string("桑拿房"))),
                                               ElementsAre(Optional(std::string("雪人?")))));
}

// Chinese_PRC_CI_AS puts the common Chinese characters in pinyin order, after the letters.
TEST_F(EmulatorOdbcTest, ChineseSortsByPinyin) {
  // Code point order would fail here: 中 is U+4E2D, 爸 is U+7238 and 阿 is U+963F, so it gives 中, 爸,
  // 阿, the reverse of a, ba, zhong.
  OdbcConnection db(Connection());
  db.Execute("CREATE TABLE T_PINYIN (F_N nvarchar(10), F_C varchar(10))");
  db.Execute("INSERT INTO T_PINYIN VALUES (N'中', '中'), (N'爸', '爸'), (N'阿', '阿'), (N'b', 'b'), (N'A', 'A'), (N'阿姨', '阿姨')");
  // The same values are sorted once from the nvarchar column and once from the varchar one, and
  // both must give the same order.
  for (const char* column : {"F_N", "F_C"}) {
    auto result = db.Execute(std::string("SELECT ") + column + " FROM T_PINYIN ORDER BY " + column);
    std::vector<std::string> order;
    for (const auto& row : result.sets.at(0).rows) order.push_back(row.at(0).value_or("NULL"));
    EXPECT_THAT(order, ElementsAre("A", "b", "阿", "阿姨", "爸", "中")) << column;
  }
  // Comparison has to follow the same order as sorting: A, b, 阿 and 阿姨 come before 爸, which makes
  // four.
  EXPECT_THAT(Row(db, "SELECT COUNT(*) FROM T_PINYIN WHERE F_N < N'爸'"), ElementsAre(Optional(std::string("4"))));
}

TEST_F(EmulatorOdbcTest, TransactionsCommitAndRollBack) {
  OdbcConnection db(Connection());
  // Counting through a second connection shows what was really committed, not what the writing
  // session sees of its own work.
  OdbcConnection other(Connection());
  // With autocommit off, the first statement after a commit or rollback opens a new transaction.
  // Row 30 is thus undone alone and row 31 kept alone, so the count for both is 1.
  db.SetAutocommit(false);
  db.Execute("INSERT INTO T_ROOM (F_ID, F_NAME) VALUES (30, N'rolled back')");
  db.Rollback();
  db.Execute("INSERT INTO T_ROOM (F_ID, F_NAME) VALUES (31, N'kept')");
  db.Commit();
  // Autocommit must be back on before the batches below. Otherwise their BEGIN would nest in the
  // driver's transaction, and COMMIT TRAN would only close the inner level, leaving row 33
  // uncommitted.
  db.SetAutocommit(true);
  EXPECT_THAT(Row(other, "SELECT COUNT(*) FROM T_ROOM WHERE F_ID IN (30, 31)"), ElementsAre(Optional(std::string("1"))));

  // The same through statements in a batch.
  db.Execute("BEGIN TRANSACTION; INSERT INTO T_ROOM (F_ID) VALUES (32); ROLLBACK TRANSACTION;");
  db.Execute("BEGIN TRAN; INSERT INTO T_ROOM (F_ID) VALUES (33); COMMIT TRAN;");
  EXPECT_THAT(Row(other, "SELECT COUNT(*) FROM T_ROOM WHERE F_ID IN (32, 33)"), ElementsAre(Optional(std::string("1"))));
}

TEST_F(EmulatorOdbcTest, ErrorsCarrySqlServerNumbersAndTheConnectionStaysUsable) {
  OdbcConnection db(Connection());
  // Gives the duplicate-key case below a row to collide with.
  db.Execute("INSERT INTO T_ROOM (F_ID) VALUES (40)");
  struct Case {
    const char* sql;
    int native;
    const char* state;
  } cases[] = {
      {"SELECT * FROM T_NO_SUCH_TABLE", 208, "42S02"},
      {"SELECT F_ID FROM T_ROOM WHERE", 102, "42000"},
      {"SELEC 1", 2812, "42000"},  // a bare name starts a procedure call
      {"SELECT F_NO_SUCH_COLUMN FROM T_ROOM", 207, "42S22"},
      {"INSERT INTO T_ROOM (F_ID) VALUES (40)", 2627, "23000"},
      {"INSERT INTO T_ROOM (F_ID) VALUES (NULL)", 515, "23000"},
  };
  for (const auto& c : cases) {
    try {
      db.Execute(c.sql);
      ADD_FAILURE() << c.sql << " succeeded";
    } catch (const OdbcError& e) {
      EXPECT_EQ(e.native(), c.native) << c.sql << ": " << e.what();
      EXPECT_EQ(e.state(), c.state) << c.sql;
    }
    // Run on the same connection after each error: a result left unread or a session left broken
    // by the failure would show here, next to the statement that caused it.
    EXPECT_THAT(Row(db, "SELECT 1"), ElementsAre(Optional(std::string("1")))) << "after " << c.sql;
  }
}

// As on SQL Server with its default settings: a constraint or arithmetic error ends its
// statement and the batch goes on; a syntax error anywhere rejects the batch before it runs.
TEST_F(EmulatorOdbcTest, ErrorsEndTheirStatementOrTheWholeBatch) {
  OdbcConnection db(Connection());
  // The first 42 stays, the second fails with 2627, and 43 is still inserted. The final SELECT of
  // this test checks for both rows.
  EXPECT_THAT(FailsWith(db, "INSERT INTO T_ROOM (F_ID) VALUES (42); INSERT INTO T_ROOM (F_ID) VALUES (42); INSERT INTO T_ROOM (F_ID) VALUES (43)", 2627),
              HasSubstr("The statement has been terminated."));
  FailsWith(db, "INSERT INTO T_ROOM (F_ID) VALUES (44); SELECT F_ID FROM T_ROOM WHERE; INSERT INTO T_ROOM (F_ID) VALUES (45)", 102);
  // Whatever kind of statement holds the syntax error, nothing before it runs.
  for (std::string bad : {"CREATE TABL T_NEVER (a int)", "CREATE TABLE T_NEVER (a int NOT)", "ALTER TABLE T_NEVER ADD",
                          "DROP TABLE", "IF 1 = PRINT 'x'", "EXEC", "SET", "WAITFOR DELAY"}) {
    // The bad statement stands between two inserts, so the count below would reveal both a batch
    // that ran up to the error and one that went on after it.
    FailsWith(db, "INSERT INTO T_ROOM (F_ID) VALUES (44); " + bad + "; INSERT INTO T_ROOM (F_ID) VALUES (45)", 102);
    EXPECT_THAT(Row(db, "SELECT COUNT(*) FROM T_ROOM WHERE F_ID IN (44, 45)"), ElementsAre(Optional(std::string("0")))) << bad;
    // Normally deletes nothing. If a case does let rows 44 or 45 in, they are removed so that the
    // next case is judged on its own.
    db.Execute("DELETE FROM T_ROOM WHERE F_ID IN (44, 45)");
  }
  // A division by zero ends only the SELECT, so 46 and 47 are both inserted.
  FailsWith(db, "INSERT INTO T_ROOM (F_ID) VALUES (46); SELECT 1 / 0; INSERT INTO T_ROOM (F_ID) VALUES (47)", 8134);
  // The divisor becomes zero only when a row is read: 42 % (42 - 42). It needs row 42 from the
  // first batch, since without a row there would be no division and no error.
  FailsWith(db, "SELECT F_ID % (F_ID - F_ID) FROM T_ROOM WHERE F_ID = 42", 8134);
  EXPECT_THAT(db.Execute("SELECT F_ID FROM T_ROOM WHERE F_ID >= 42 AND F_ID <= 47 ORDER BY F_ID").sets.at(0).rows,
              ElementsAre(ElementsAre(Optional(std::string("42"))), ElementsAre(Optional(std::string("43"))),
                          ElementsAre(Optional(std::string("46"))), ElementsAre(Optional(std::string("47")))));
}

// A batch is compiled before it runs: a column of a table that exists is bound then, so a column
// an earlier statement of the batch would add fails the batch with 207 before any of it runs; a
// table the batch creates is looked up when its statement runs.
TEST_F(EmulatorOdbcTest, ABatchBindsTheColumnsOfExistingTablesBeforeItRuns) {
  OdbcConnection db(Connection());
  db.Execute("CREATE TABLE T_MG (F_ID int NOT NULL PRIMARY KEY)");
  // The unknown column appears in three places: directly in an UPDATE, in a subquery under IF
  // EXISTS, and inside BEGIN ... END. Binding has to reach into nested statements to find them
  // all.
  for (std::string batch : {"ALTER TABLE T_MG ADD F_NEW int; UPDATE T_MG SET F_NEW = 5",
                            "INSERT INTO T_MG VALUES (1); IF EXISTS (SELECT F_NEW FROM T_MG) PRINT 'there'",
                            "INSERT INTO T_MG VALUES (1); BEGIN SELECT 1; INSERT INTO T_MG (F_ID, F_NEW) VALUES (2, 1) END"}) {
    EXPECT_THAT(FailsWith(db, batch, 207), HasSubstr("Invalid column name 'F_NEW'.")) << batch;
    // Shows that the ALTER TABLE of the first batch did not run; the count below shows the same
    // for the INSERTs of the other two.
    FailsWith(db, "SELECT F_NEW FROM T_MG", 207);
    EXPECT_THAT(Row(db, "SELECT COUNT(*) FROM T_MG"), ElementsAre(Optional(std::string("0")))) << batch;
  }
  // T_MG_NEW does not exist when the batch is compiled, so its columns cannot be bound then, and
  // all three statements run in turn.
  db.Execute("CREATE TABLE T_MG_NEW (F_ID int); INSERT INTO T_MG_NEW (F_ID) VALUES (1); ALTER TABLE T_MG_NEW ADD F_MORE int");
  EXPECT_THAT(Row(db, "SELECT COUNT(*) FROM T_MG_NEW"), ElementsAre(Optional(std::string("1"))));
  // What a migration does instead: the column in one batch, its use in the next.
  db.Execute("ALTER TABLE T_MG ADD F_NEW int");
  // The INSERT gives two values, which fits only after F_NEW was added. Row 3 is the table's only
  // row because each refused batch left it empty, so the Row call below finds exactly one.
  db.Execute("INSERT INTO T_MG VALUES (3, NULL); UPDATE T_MG SET F_NEW = 5");
  EXPECT_THAT(Row(db, "SELECT F_NEW FROM T_MG"), ElementsAre(Optional(std::string("5"))));
}

TEST_F(EmulatorOdbcTest, SavepointsRollBackPartOfATransaction) {
  OdbcConnection db(Connection());
  // Rolling back to the savepoint undoes 24 only and leaves the transaction open. Row 23 from
  // before it and row 25 from after it are committed together.
  db.Execute("BEGIN TRAN shift_close; INSERT INTO T_ROOM (F_ID) VALUES (23); SAVE TRANSACTION before_second; "
             "INSERT INTO T_ROOM (F_ID) VALUES (24); ROLLBACK TRANSACTION before_second; INSERT INTO T_ROOM (F_ID) VALUES (25); "
             "COMMIT TRAN");
  EXPECT_THAT(db.Execute("SELECT F_ID FROM T_ROOM WHERE F_ID >= 23 AND F_ID <= 25 ORDER BY F_ID").sets.at(0).rows,
              ElementsAre(ElementsAre(Optional(std::string("23"))), ElementsAre(Optional(std::string("25")))));
  // Here the name is that of the transaction itself, so all of it is undone. Row 26 is counted at
  // the end of the test.
  db.Execute("BEGIN TRAN shift_close; INSERT INTO T_ROOM (F_ID) VALUES (26); ROLLBACK TRAN shift_close");
  EXPECT_THAT(FailsWith(db, "SAVE TRAN nowhere", 628), HasSubstr("Cannot issue SAVE TRANSACTION when there is no active transaction."));
  EXPECT_THAT(FailsWith(db, "BEGIN TRAN; ROLLBACK TRAN nowhere", 6401),
              HasSubstr("Cannot roll back nowhere. No transaction or savepoint of that name was found."));
  // The failed rollback to an unknown name leaves the BEGIN TRAN before it to be cleaned up. The
  // test on @@TRANCOUNT lets the line work whether or not a transaction is still open.
  db.Execute("IF @@TRANCOUNT > 0 ROLLBACK");
  EXPECT_THAT(Row(db, "SELECT COUNT(*) FROM T_ROOM WHERE F_ID = 26"), ElementsAre(Optional(std::string("0"))));
}

// What works only on SQLite is refused as SQL Server refuses it; lengths count bytes.
TEST_F(EmulatorOdbcTest, SqliteShowsNowhereAndLengthsCountBytes) {
  OdbcConnection db(Connection());
  db.Execute("INSERT INTO T_ROOM (F_ID, F_NAME, F_CODE) VALUES (27, N'中文abc', '中文abc')");
  EXPECT_THAT(FailsWith(db, "SELECT F_ID FROM T_ROOM WHERE rowid = 1", 207), HasSubstr("Invalid column name 'rowid'."));
  EXPECT_THAT(FailsWith(db, "SELECT F_ID FROM T_ROOM WHERE F_ID IS NOT 1", 102), HasSubstr("Incorrect syntax near '1'."));
  // In row 27 F_CODE has a value and F_PRICE is NULL, so both CASE expressions give 1. A plain <>
  // or = with NULL would be unknown and give 0.
  EXPECT_THAT(Row(db, "SELECT CASE WHEN F_CODE IS DISTINCT FROM NULL THEN 1 ELSE 0 END, CASE WHEN F_PRICE IS NOT DISTINCT "
                      "FROM NULL THEN 1 ELSE 0 END FROM T_ROOM WHERE F_ID = 27 AND F_ID IS NOT DISTINCT FROM 27"),
              ElementsAre(Optional(std::string("1")), Optional(std::string("1"))));
  EXPECT_THAT(FailsWith(db, "SELECT F_ID FROM T_ROOM WHERE F_NAME = N'x' COLLATE NOCASE", 448), HasSubstr("Invalid collation 'NOCASE'."));
  EXPECT_THAT(FailsWith(db, "CREATE TABLE T_NOCASE (F_NAME nvarchar(10) COLLATE NOCASE)", 448), HasSubstr("Invalid collation 'NOCASE'."));
  // N'中文ABC' finds the stored 中文abc because the collation ignores case. The condition on F_ID
  // keeps rows of other tests out of the count.
  EXPECT_THAT(Row(db, "SELECT COUNT(*) FROM T_ROOM WHERE F_NAME = N'中文ABC' COLLATE Chinese_PRC_CI_AS AND F_ID = 27"),
              ElementsAre(Optional(std::string("1"))));
  // N'ab' takes 2 bytes a character, so 4. 中文abc takes 2 + 2 + 3 = 7 bytes in code page 936, as a
  // literal and as varchar, but 5 * 2 = 10 as nvarchar. An int takes 4 whatever its value.
  EXPECT_THAT(Row(db, "SELECT DATALENGTH(N'ab'), DATALENGTH('中文abc'), DATALENGTH(F_CODE), DATALENGTH(F_NAME), DATALENGTH(F_ID) "
                      "FROM T_ROOM WHERE F_ID = 27"),
              ElementsAre(Optional(std::string("4")), Optional(std::string("7")), Optional(std::string("7")),
                          Optional(std::string("10")), Optional(std::string("4"))));
  db.Execute("CREATE TABLE T_ONE (F_C nvarchar(1))");
  // This character lies above U+FFFF and takes two UTF-16 units, one more than nvarchar(1) holds.
  // 中 takes one unit and fits.
  FailsWith(db, "INSERT INTO T_ONE VALUES (N'\U0001F600')", 2628);
  db.Execute("INSERT INTO T_ONE VALUES (N'中')");
}

// A #table is its session's own: others neither see it nor collide with it, and it goes at logout.
TEST_F(EmulatorOdbcTest, TempTablesBelongToTheirSession) {
  // Held by pointer so that the test can log this session out halfway through, while the second
  // one stays connected.
  auto first = std::make_unique<OdbcConnection>(Connection());
  OdbcConnection second(Connection());
  first->Execute("CREATE TABLE #shift (F_ID int NOT NULL PRIMARY KEY, F_NAME nvarchar(10) DEFAULT N'早班')");
  first->Execute("CREATE INDEX IX_shift_name ON #shift (F_NAME)");
  first->Execute("INSERT INTO #shift (F_ID) VALUES (1)");
  EXPECT_THAT(FailsWith(second, "SELECT F_ID FROM #shift", 208), HasSubstr("Invalid object name '#shift'."));
  FailsWith(second, "INSERT INTO #shift (F_ID) VALUES (2)", 208);
  // OBJECT_ID gives NULL for the other session's table, the same answer as for a table that does
  // not exist.
  EXPECT_THAT(Row(second, "SELECT OBJECT_ID('tempdb..#shift')"), ElementsAre(std::nullopt));
  // The same name in another session is another table, with columns of its own.
  second.Execute("CREATE TABLE #shift (F_CODE varchar(5) NOT NULL PRIMARY KEY)");
  second.Execute("INSERT INTO #shift VALUES ('B'), ('C')");
  // The insert named only F_ID, so 早班 comes from the column default. Had both sessions shared one
  // table, the count or the F_NAME column would be wrong by now.
  EXPECT_THAT(Row(*first, "SELECT COUNT(*), MAX(F_NAME) FROM #shift"), ElementsAre(Optional(std::string("1")), Optional(std::string("早班"))));
  EXPECT_THAT(Row(second, "SELECT COUNT(*) FROM #shift"), ElementsAre(Optional(std::string("2"))));
  // The primary key still guards the first session's table after the second session made one of
  // the same name.
  FailsWith(*first, "INSERT INTO #shift (F_ID) VALUES (1)", 2627);
  // The id itself can be any number, so the query reduces it to 0 or 1.
  EXPECT_THAT(Row(*first, "SELECT CASE WHEN OBJECT_ID('tempdb..#shift') IS NULL THEN 0 ELSE 1 END"),
              ElementsAre(Optional(std::string("1"))));
  EXPECT_THAT(Row(*first, "SELECT COUNT(*) FROM sys.tables WHERE name LIKE '#%'"), ElementsAre(Optional(std::string("0"))));
  // ALTER and DROP reach the session's own table.
  first->Execute("ALTER TABLE #shift ADD F_NOTE nvarchar(10) NULL");
  first->Execute("ALTER TABLE #shift ALTER COLUMN F_NOTE nvarchar(20)");
  first->Execute("DROP TABLE #shift");
  // Created again so that a table still exists at logout; after the DROP alone, the check through
  // the third connection would prove nothing about logout.
  first->Execute("CREATE TABLE #shift (F_ID int)");
  first.reset();  // logout
  OdbcConnection third(Connection());
  FailsWith(third, "SELECT * FROM #shift", 208);
  // The logout of the first session must remove its own #shift only, so the second still counts
  // its two rows.
  EXPECT_THAT(Row(second, "SELECT COUNT(*) FROM #shift"), ElementsAre(Optional(std::string("2"))));
  second.Execute("DROP TABLE #shift");
}

TEST_F(EmulatorOdbcTest, ExpressionsFollowSqlServerTypes) {
  OdbcConnection db(Connection());
  db.Execute("INSERT INTO T_ROOM (F_ID, F_UPDATED) VALUES (28, '2024-01-05 10:20:30.123')");
  // datetime - 1 is the day before, not arithmetic on the year.
  EXPECT_THAT(Row(db, "SELECT F_UPDATED - 1, F_UPDATED + 2 FROM T_ROOM WHERE F_ID = 28"),
              ElementsAre(Optional(std::string("2024-01-04 10:20:30.123")), Optional(std::string("2024-01-07 10:20:30.123"))));
  db.Execute("CREATE TABLE T_CALC (F_ID int NOT NULL PRIMARY KEY, F_D decimal(18,2), F_M money, F_T tinyint, "
             "F_BIG decimal(18,4), F_HUGE decimal(38,2))");
  // The two F_BIG values cancel out and the F_HUGE values differ by a hundredth, so the sums below
  // show whether exact digits are kept. F_M in row 2 is the largest money value, which makes any
  // increase overflow.
  db.Execute("INSERT INTO T_CALC VALUES (1, 1.50, 1234.5678, 200, 12345678901234.5678, 12345678901234567.89), "
             "(2, 0.25, 922337203685477.5807, 1, -12345678901234.5678, -0.01)");
  // Precision and scale come from the operand types, with an int counted as decimal(10,0). F_D * 2
  // gives 18 + 10 + 1 = 29 digits and scale 2. F_D + F_M has 16 digits before the point, 4 after
  // and 1 for the carry, so 21. F_HUGE - 0.01 would need 39 and is capped at 38.
  struct Case {
    const char* expression;
    const char* text;
    SQLSMALLINT sqlType;  // as the driver describes the wire type
    SQLULEN precision;
    SQLSMALLINT scale;
  } cases[] = {
      {"F_D * 2", "3.00", SQL_NUMERIC, 29, 2},
      {"F_M * 2", "2469.1356", SQL_DECIMAL, 19, 4},
      {"7 / 2.0", "3.500000", SQL_NUMERIC, 17, 6},
      {"F_D + F_M", "1236.0678", SQL_NUMERIC, 21, 4},
      {"F_D / 3", "0.5000000000000", SQL_NUMERIC, 29, 13},
      {"F_BIG + 0", "12345678901234.5678", SQL_NUMERIC, 19, 4},
      {"F_HUGE - 0.01", "12345678901234567.88", SQL_NUMERIC, 38, 2},
      {"F_BIG", "12345678901234.5678", SQL_NUMERIC, 18, 4},
      {"F_HUGE", "12345678901234567.89", SQL_NUMERIC, 38, 2},
      {"CAST(F_D AS varchar(20))", "1.50", SQL_VARCHAR, 20, 0},
      {"CAST(F_HUGE AS varchar(40))", "12345678901234567.89", SQL_VARCHAR, 40, 0},
      {"F_T * 2", "400", SQL_INTEGER, 10, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    auto result = db.Execute(std::string("SELECT ") + c.expression + " FROM T_CALC WHERE F_ID = 1");
    ASSERT_EQ(result.sets.size(), 1u);
    EXPECT_THAT(result.sets[0].rows, ElementsAre(ElementsAre(Optional(std::string(c.text)))));
    EXPECT_EQ(result.sets[0].columns.at(0).sqlType, c.sqlType);
    EXPECT_EQ(result.sets[0].columns.at(0).size, c.precision);
    EXPECT_EQ(result.sets[0].columns.at(0).decimalDigits, c.scale);
  }
  // The sums are 0.0000 and ...567.89 - 0.01 = ...567.88. With 18 or more digits in play, adding
  // as doubles would lose the last places.
  EXPECT_THAT(Row(db, "SELECT SUM(F_BIG), SUM(F_HUGE) FROM T_CALC"),
              ElementsAre(Optional(std::string("0.0000")), Optional(std::string("12345678901234567.88"))));
  // Money keeps its whole range; tinyint arithmetic stays tinyint and overflows as such.
  EXPECT_THAT(Row(db, "SELECT F_M, F_M - 0.0007 FROM T_CALC WHERE F_ID = 2"),
              ElementsAre(Optional(std::string("922337203685477.5807")), Optional(std::string("922337203685477.5800"))));
  FailsWith(db, "SELECT F_M * 2 FROM T_CALC WHERE F_ID = 2", 8115);
  // 200 + 200 is 400, above tinyint's 255. F_T * 2 in the table above also gives 400 but succeeds,
  // because the literal 2 is an int and widens the result.
  EXPECT_THAT(FailsWith(db, "SELECT F_T + F_T FROM T_CALC WHERE F_ID = 1", 8115),
              HasSubstr("Arithmetic overflow error converting expression to data type tinyint."));
  EXPECT_THAT(Row(db, "SELECT F_T + F_T FROM T_CALC WHERE F_ID = 2"), ElementsAre(Optional(std::string("2"))));
  // Columns that share an alias keep their own types.
  auto aliased = db.Execute("SELECT F_D * 2 AS x, F_T AS x, F_M * 2 AS x FROM T_CALC WHERE F_ID = 1");
  ASSERT_EQ(aliased.sets.size(), 1u);
  EXPECT_EQ(aliased.sets[0].columns.at(0).sqlType, SQL_NUMERIC);
  EXPECT_EQ(aliased.sets[0].columns.at(1).sqlType, SQL_TINYINT);
  EXPECT_EQ(aliased.sets[0].columns.at(2).sqlType, SQL_DECIMAL);
  // The same text with parameters of another type is another statement.
  EXPECT_THAT(Row(db, "SELECT ?", {int64_t{7}}), ElementsAre(Optional(std::string("7"))));
  EXPECT_THAT(Row(db, "SELECT ?", {WideText{"七号房"}}), ElementsAre(Optional(std::string("七号房"))));
}

// Implicit conversions as strict as SQL Server's: a string meeting a number becomes a number,
// ISNULL keeps its first argument's type, a datetime holds three fraction digits.
TEST_F(EmulatorOdbcTest, ImplicitConversionsAreAsStrictAsSqlServers) {
  OdbcConnection db(Connection());
  db.Execute("CREATE TABLE T_CONV (F_ID int NOT NULL PRIMARY KEY, F_CODE varchar(10), F_SHORT varchar(3), F_AT datetime)");
  // '08' and ' 8' are different strings that both convert to 8, so a comparison made as text would
  // not count 2 rows. The NULL F_SHORT lets ISNULL fall back to its second argument, cut to the
  // three characters of varchar(3): "lon".
  db.Execute("INSERT INTO T_CONV (F_ID, F_CODE, F_SHORT) VALUES (1, '08', 'abc'), (2, ' 8', NULL), (3, '9', 'x')");
  struct Case {
    const char* query;
    const char* text;
  } cases[] = {
      {"SELECT COUNT(*) FROM T_CONV WHERE F_CODE = 8", "2"},
      {"SELECT COUNT(*) FROM T_CONV WHERE 8 < F_CODE", "1"},
      {"SELECT '1' + 1", "2"},
      {"SELECT 'x' + 'y'", "xy"},
      {"SELECT '5' + F_ID FROM T_CONV WHERE F_ID = 1", "6"},
      {"SELECT F_CODE + 'z' FROM T_CONV WHERE F_ID = 1", "08z"},
      {"SELECT ISNULL(F_SHORT, 'longer text') FROM T_CONV WHERE F_ID = 2", "lon"},
      {"SELECT ISNULL(F_ID, 1.5) FROM T_CONV WHERE F_ID = 1", "1"},
      {"SELECT CAST('2024-01-05 10:20:30.123' AS datetime)", "2024-01-05 10:20:30.123"},
      {"SELECT CAST('2024-01-05 10:20:30.1234567' AS datetime2)", "2024-01-05 10:20:30.1234567"},
  };
  for (const auto& c : cases) EXPECT_THAT(Row(db, c.query), ElementsAre(Optional(std::string(c.text)))) << c.query;
  EXPECT_THAT(FailsWith(db, "SELECT 'x' + 1", 245),
              HasSubstr("Conversion failed when converting the varchar value 'x' to data type int."));
  FailsWith(db, "SELECT F_ID + 'x' FROM T_CONV WHERE F_ID = 1", 245);
  // Added only after the cases above: once a row holds 'x', the query that returned 2 there has to
  // fail with 245, as every F_CODE is converted to a number.
  db.Execute("INSERT INTO T_CONV (F_ID, F_CODE) VALUES (4, 'x')");
  FailsWith(db, "SELECT COUNT(*) FROM T_CONV WHERE F_CODE = 8", 245);
  // Seven fraction digits are too many for datetime and raise 241, both in a CAST and when a
  // string is stored in a datetime column. The cases above accept the same text as datetime2.
  FailsWith(db, "SELECT CAST('2024-01-05 10:20:30.1234567' AS datetime)", 241);
  FailsWith(db, "INSERT INTO T_CONV (F_ID, F_AT) VALUES (5, '2024-01-05 10:20:30.1234567')", 241);
}

// CAST and CONVERT write values as SQL Server does: 30 characters without a length, CONVERT's
// date styles, money with two places, and numbers that do not fit refused.
TEST_F(EmulatorOdbcTest, CastAndConvertWriteValuesAsSqlServerDoes) {
  OdbcConnection db(Connection());
  // An hour after noon tells the 24-hour styles from the 12-hour text: 13:05 in most, 1:05PM in
  // the plain CAST.
  const std::string when = "CAST('2024-01-05 13:05:30.123' AS datetime)";
  // The 36-character string is cut to 30, the letters and "0123". Style 126 drops the fraction
  // when it is zero. Money is rounded to two places, 1.555 to 1.56. An int too long for varchar
  // gives "*" instead of an error.
  struct Case {
    std::string expression;
    const char* text;
  } cases[] = {
      {"CAST(12345 AS varchar)", "12345"},
      {"CAST(N'abcdefghijklmnopqrstuvwxyz0123456789' AS nvarchar)", "abcdefghijklmnopqrstuvwxyz0123"},
      {"CONVERT(varchar(8), " + when + ", 112)", "20240105"},
      {"CONVERT(varchar(30), " + when + ", 126)", "2024-01-05T13:05:30.123"},
      {"CONVERT(varchar(30), CAST('2024-01-05 13:05:30' AS datetime), 126)", "2024-01-05T13:05:30"},
      {"CONVERT(varchar(19), " + when + ", 120)", "2024-01-05 13:05:30"},
      {"CONVERT(varchar(23), " + when + ", 121)", "2024-01-05 13:05:30.123"},
      {"CONVERT(varchar(10), " + when + ", 23)", "2024-01-05"},
      {"CONVERT(varchar(10), " + when + ", 111)", "2024/01/05"},
      {"CONVERT(varchar(8), " + when + ", 108)", "13:05:30"},
      {"CAST(" + when + " AS varchar(30))", "Jan  5 2024  1:05PM"},
      {"CAST(CAST('2024-01-05' AS date) AS varchar(10))", "2024-01-05"},
      {"CAST(CAST(1.5 AS money) AS varchar(10))", "1.50"},
      {"CAST(CAST(1.555 AS money) AS varchar(10))", "1.56"},
      {"CAST(123 AS varchar(2))", "*"},
  };
  for (const auto& c : cases)
    EXPECT_THAT(Row(db, "SELECT " + c.expression), ElementsAre(Optional(std::string(c.text)))) << c.expression;
  // 123.456 needs seven characters. Unlike an int going to varchar, a numeric value that does not
  // fit is an error, and so is an int going to nvarchar below.
  EXPECT_THAT(FailsWith(db, "SELECT CAST(123.456 AS varchar(4))", 8115),
              HasSubstr("Arithmetic overflow error converting numeric to data type varchar."));
  FailsWith(db, "SELECT CAST(123 AS nvarchar(2))", 8115);
  EXPECT_THAT(FailsWith(db, "SELECT CONVERT(varchar(30), GETDATE(), 999)", 281),
              HasSubstr("999 is not a valid style number when converting from datetime to a character string."));
}

// Values of more than 15 digits, which a double cannot hold, compare and sort as numbers.
TEST_F(EmulatorOdbcTest, ExactValuesCompareAndSortAsNumbers) {
  OdbcConnection db(Connection());
  db.Execute("CREATE TABLE T_EXACT (F_ID int NOT NULL PRIMARY KEY, F_B decimal(18,4), F_M money)");
  // Rows 1 and 3 differ only in the fourth decimal place. Near 12345678901234 neighbouring doubles
  // lie about 0.002 apart, so as doubles the two F_B values would be equal, and so would the two
  // F_M values.
  db.Execute("INSERT INTO T_EXACT VALUES (1, -12345678901234.5678, 922337203685477.5807), (2, 1.5, 1), "
             "(3, -12345678901234.5677, 922337203685477.5806), (4, NULL, NULL)");
  // Row 4 holds NULLs: no WHERE condition selects it, not even <>, and it sorts first in ascending
  // and last in descending order.
  struct Case {
    std::string where;
    std::vector<std::string> ids;
  } cases[] = {
      {"WHERE F_B < 0 ORDER BY F_ID", {"1", "3"}},
      {"WHERE 0 > F_B ORDER BY F_ID", {"1", "3"}},
      {"WHERE F_B > -12345678901234.5678 ORDER BY F_ID", {"2", "3"}},
      {"WHERE F_B = -12345678901234.5677", {"3"}},
      {"WHERE F_B <> -12345678901234.5677 ORDER BY F_ID", {"1", "2"}},
      {"WHERE F_M >= 922337203685477.5807", {"1"}},
      {"ORDER BY F_B", {"4", "1", "3", "2"}},
      {"ORDER BY F_B DESC, F_ID", {"2", "3", "1", "4"}},
      {"ORDER BY F_M DESC", {"1", "3", "2", "4"}},
  };
  for (const auto& c : cases) {
    auto result = db.Execute("SELECT F_ID FROM T_EXACT " + c.where);
    std::vector<std::string> ids;
    for (const auto& row : result.sets.at(0).rows) ids.push_back(row.at(0).value_or("NULL"));
    EXPECT_EQ(ids, c.ids) << c.where;
  }
}

TEST_F(EmulatorOdbcTest, BatchesReturnEveryResultAndRowCount) {
  OdbcConnection db(Connection());
  db.Execute("INSERT INTO T_ROOM (F_ID, F_PRICE) VALUES (50, 1), (51, 1), (52, 1)");
  // The counts are 3 for the UPDATE and 1 for the DELETE. The SELECT between them adds a result
  // set but no row count.
  auto result = db.Execute("UPDATE T_ROOM SET F_PRICE = 2 WHERE F_ID >= 50 AND F_ID <= 52; SELECT F_ID FROM T_ROOM WHERE F_ID >= 50 AND F_ID <= 52 ORDER BY F_ID; DELETE FROM T_ROOM WHERE F_ID = 52");
  EXPECT_THAT(result.rowCounts, ElementsAre(3, 1));
  ASSERT_EQ(result.sets.size(), 1u);
  EXPECT_EQ(result.sets[0].rows.size(), 3u);
  // Rows 50 and 51 remain after the DELETE. The condition has no upper bound, so the count of 2
  // also needs the rows from 1000 up, which the last test inserts, not to be there yet.
  EXPECT_THAT(db.Execute("UPDATE T_ROOM SET F_PRICE = ? WHERE F_ID >= ?", {Decimal{"3.00", 10, 2}, int64_t{50}}).rowCounts, ElementsAre(2));
}

TEST_F(EmulatorOdbcTest, LargeValuesCrossManyPacketsBothWays) {
  OdbcConnection db(Connection());
  std::string text;
  // Every third piece is 中 and the others "ab": 10,000 + 20,000 * 2 = 50,000 characters, or
  // 100,000 bytes as nvarchar, the same size as the binary value.
  for (int i = 0; i < 30'000; ++i) text += (i % 3 == 0) ? "中" : "ab";
  db.Execute("INSERT INTO T_BIG (F_ID, F_TEXT, F_BYTES) VALUES (1, ?, ?)", {WideText{text}, Binary{std::vector<uint8_t>(100'000, 0x5A)}});
  // The text is compared whole, the binary value by its length only.
  auto row = Row(db, "SELECT F_TEXT, DATALENGTH(F_BYTES) FROM T_BIG WHERE F_ID = 1");
  EXPECT_EQ(row[0], text);
  EXPECT_EQ(row[1], std::optional<std::string>("100000"));
}

TEST_F(EmulatorOdbcTest, ACursorClosedEarlyIsCancelledAndTheConnectionGoesOn) {
  OdbcConnection db(Connection());
  std::string insert = "INSERT INTO T_BIG (F_ID, F_TEXT) VALUES ";
  // Builds 500 rows of 200 characters each, about 200 KB as nvarchar, so that much of the result
  // is still outstanding when the cursor closes after two rows.
  for (int i = 100; i < 600; ++i) insert += (i > 100 ? ", (" : "(") + std::to_string(i) + ", N'" + std::string(200, 'x') + "')";
  db.Execute(insert);
  // Repeated on one connection, because leftovers of a cancelled result could also disturb the
  // next round.
  for (int round = 0; round < 3; ++round) {
    auto rows = db.FetchFirst("SELECT F_ID, F_TEXT FROM T_BIG WHERE F_ID >= 100 ORDER BY F_ID", 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], std::optional<std::string>("100"));
    // This query follows the early close directly, so unread rows of the old result would surface
    // here. The bound leaves out row 1 of the test before.
    EXPECT_THAT(Row(db, "SELECT COUNT(*) FROM T_BIG WHERE F_ID >= 100"), ElementsAre(Optional(std::string("500"))));
  }
}

// WAITFOR holds a statement as a locked row would; the driver's query time-out cancels it with
// HYT00, and the connection, its open transaction included, goes on.
TEST_F(EmulatorOdbcTest, WaitforHoldsAStatementUntilTheQueryTimeoutCancelsIt) {
  OdbcConnection db(Connection());
  // Runs before the time-out is set: a wait that ends by itself lets the rest of the batch go on.
  EXPECT_THAT(db.Execute("WAITFOR DELAY '00:00:00.050'; SELECT 2").sets.at(0).rows, ElementsAre(ElementsAre(Optional(std::string("2")))));
  // WAITFOR TIME takes a time of day, so it is computed an hour ahead, far beyond the one-second
  // time-out. The 16 bytes have room for HH:MM:SS and its terminator.
  std::time_t inAnHour = std::time(nullptr) + 3600;
  char timeOfDay[16];
  std::strftime(timeOfDay, sizeof timeOfDay, "%H:%M:%S", std::localtime(&inAnHour));
  db.SetQueryTimeout(1);
  db.SetAutocommit(false);
  // This row stays uncommitted through all the waits. Each count of 1 below shows that the cancel
  // did not end the transaction, and the 0 after Rollback shows that it was still open.
  db.Execute("INSERT INTO T_ROOM (F_ID, F_NAME) VALUES (41, N'before the wait')");
  // Three kinds of wait: a delay alone, a delay after a SELECT that already has a result, and a
  // wait for a time of day.
  for (const std::string& sql : {std::string("WAITFOR DELAY '00:00:30'"), std::string("SELECT 1; WAITFOR DELAY '00:01'"),
                                 "WAITFOR TIME '" + std::string(timeOfDay) + "'"}) {
    try {
      db.Execute(sql);
      ADD_FAILURE() << sql << " was not cancelled";
    } catch (const OdbcError& e) {
      EXPECT_EQ(e.state(), "HYT00") << sql << ": " << e.what();
    }
    // Under the same time-out: a statement still waiting would time this one out too.
    EXPECT_THAT(Row(db, "SELECT COUNT(*) FROM T_ROOM WHERE F_ID = 41"), ElementsAre(Optional(std::string("1")))) << "after " << sql;
  }
  db.Rollback();
  EXPECT_THAT(Row(db, "SELECT COUNT(*) FROM T_ROOM WHERE F_ID = 41"), ElementsAre(Optional(std::string("0"))));
  try {
    db.Execute("WAITFOR DELAY 'soon'");
    ADD_FAILURE() << "a bad delay was accepted";
  } catch (const OdbcError& e) {
    EXPECT_EQ(e.native(), 148) << e.what();
    EXPECT_THAT(e.what(), HasSubstr("Incorrect time syntax in time string 'soon' used with WAITFOR."));
  }
}

TEST_F(EmulatorOdbcTest, ConcurrentConnectionsEachKeepTheirOwnWork) {
  constexpr int kConnections = 5;
  constexpr int kRowsEach = 40;
  std::vector<std::thread> workers;
  // One slot per worker, made before any thread starts. Each thread writes only its own element
  // and the vector does not grow, so no lock is needed.
  std::vector<std::string> failures(kConnections);
  for (int c = 0; c < kConnections; ++c) {
    // c is captured by value because the loop changes it while the threads run. The other
    // variables are captured by reference and outlive the threads, which are joined below.
    workers.emplace_back([&, c] {
      // An exception that leaves a thread's function ends the whole program, so it is caught here
      // and its text kept for the main thread to report.
      try {
        OdbcConnection db(Connection());
        for (int i = 0; i < kRowsEach; ++i) {
          // Each worker has a block of 100 ids, of which it uses 40: worker 2 at i = 5 inserts
          // 1205. The blocks do not overlap, so a duplicate key cannot come from the test itself.
          db.Execute("INSERT INTO T_ROOM (F_ID, F_NAME) VALUES (?, ?)", {int64_t{1000 + c * 100 + i}, WideText{"worker " + std::to_string(c)}});
          auto count = db.Execute("SELECT COUNT(*) FROM T_ROOM WHERE F_NAME = ?", {WideText{"worker " + std::to_string(c)}});
          // After insert i the worker must see exactly i + 1 rows under its own name, however far
          // the others have got.
          if (count.sets.at(0).rows.at(0).at(0) != std::to_string(i + 1)) failures[c] = "count mismatch at " + std::to_string(i);
        }
      } catch (const std::exception& e) {
        failures[c] = e.what();
      }
    });
  }
  // All threads must have finished before failures is read.
  for (auto& w : workers) w.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");
  OdbcConnection db(Connection());
  // 5 * 40 = 200 rows in all. No other test uses ids from 1000 up, so nothing else is counted.
  EXPECT_THAT(Row(db, "SELECT COUNT(*) FROM T_ROOM WHERE F_ID >= 1000"), ElementsAre(Optional(std::to_string(kConnections * kRowsEach))));
}

}  // namespace
}  // namespace orvik::test
