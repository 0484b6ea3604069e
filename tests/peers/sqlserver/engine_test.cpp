// The engine through its interface: schema, data, types, names, batches, parameters,
// transactions and sessions side by side.
#include <thread>

#include "engine_test_fixture.h"

namespace emu::test {
namespace {

TEST_F(EngineTest, ValuesComeBackInCanonicalFormsUnderTheirDeclaredTypes) {
  struct Case {
    const char* declaration;
    const char* literal;
    SqlType type;
    const char* value;
  };
  // Literals that do not fit the type exactly show its rounding. 12.345 becomes 12.35 with two
  // decimals, datetime keeps steps of a three-hundredth of a second so .125 becomes .127,
  // datetime2(0) rounds 30.6 seconds up to 31, and smalldatetime rounds 29 seconds down to the
  // full minute. char and nchar are filled with blanks, binary with zero bytes on the right, and a
  // uniqueidentifier comes back in capitals.
  const Case cases[] = {
      {"bit", "1", SqlType::Bit, "1"},
      {"tinyint", "255", SqlType::TinyInt, "255"},
      {"smallint", "-32768", SqlType::SmallInt, "-32768"},
      {"int", "2147483647", SqlType::Int, "2147483647"},
      {"bigint", "9223372036854775807", SqlType::BigInt, "9223372036854775807"},
      {"real", "1.5", SqlType::Real, "1.5"},
      {"float", "2.25", SqlType::Float, "2.25"},
      {"decimal(10,2)", "12.345", SqlType::Decimal, "12.35"},
      {"numeric(8,3)", "'1.5'", SqlType::Numeric, "1.500"},
      {"money", "12.5", SqlType::Money, "12.5000"},
      {"smallmoney", "3", SqlType::SmallMoney, "3.0000"},
      {"char(5)", "'ab'", SqlType::Char, "ab   "},
      {"varchar(10)", "'abc'", SqlType::VarChar, "abc"},
      {"text", "'long'", SqlType::Text, "long"},
      {"nchar(3)", "N'中'", SqlType::NChar, "中  "},
      {"nvarchar(max)", "N'文字'", SqlType::NVarChar, "文字"},
      {"date", "'2024-01-05'", SqlType::Date, "2024-01-05"},
      {"time", "'10:20:30.1234567'", SqlType::Time, "10:20:30.1234567"},
      {"time(3)", "'10:20:30.1234567'", SqlType::Time, "10:20:30.123"},
      {"datetime", "'2024-01-05 10:20:30.125'", SqlType::DateTime, "2024-01-05 10:20:30.127"},
      {"datetime", "'20240105'", SqlType::DateTime, "2024-01-05 00:00:00.000"},
      {"datetime2", "'2024-01-05T10:20:30.1234567'", SqlType::DateTime2, "2024-01-05 10:20:30.1234567"},
      {"datetime2(0)", "'2024-01-05 10:20:30.6'", SqlType::DateTime2, "2024-01-05 10:20:31"},
      {"smalldatetime", "'2024-01-05 10:20:29'", SqlType::SmallDateTime, "2024-01-05 10:20:00"},
      {"datetimeoffset", "'2024-01-05 10:20:30 +08:00'", SqlType::DateTimeOffset,
       "2024-01-05 10:20:30.0000000 +08:00"},
      {"binary(4)", "0x0102", SqlType::Binary, "0x01020000"},
      {"varbinary(10)", "0x0A0B", SqlType::VarBinary, "0x0A0B"},
      {"uniqueidentifier", "'6f9619ff-8b86-d011-b42d-00c04fc964ff'", SqlType::UniqueIdentifier,
       "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.declaration) + " <- " + c.literal);
    // The table name is reused, so the table of the previous case has to go first; IF EXISTS
    // covers the first round.
    Exec(std::string("DROP TABLE IF EXISTS T_TYPE; CREATE TABLE T_TYPE (v ") + c.declaration + ")");
    Exec(std::string("INSERT INTO T_TYPE (v) VALUES (") + c.literal + ")");
    ResultSet result = Query("SELECT v FROM T_TYPE");
    // Fatal, since the checks below index column 0.
    ASSERT_EQ(result.columns.size(), 1u);
    EXPECT_EQ(result.columns[0].type.type, c.type);
    // The declaration says neither NULL nor NOT NULL, and such a column takes NULL.
    EXPECT_TRUE(result.columns[0].type.nullable);
    EXPECT_EQ(Render(result), c.value);
  }
}

TEST_F(EngineTest, ColumnsCarryLengthPrecisionAndNullability) {
  Exec("CREATE TABLE T_SHAPE (F_ID varchar(30) NOT NULL PRIMARY KEY, F_MONEY decimal(12,4), F_NAME nvarchar(max), "
       "F_AT datetime2(3))");
  ResultSet result = Query("SELECT * FROM T_SHAPE");
  ASSERT_EQ(result.columns.size(), 4u);
  // varchar(30) reports its length, decimal(12,4) its precision and scale, and datetime2(3) its
  // fraction digits as precision. A length of -1 stands for max. Only the key column was declared
  // NOT NULL.
  EXPECT_EQ(result.columns[0].type.length, 30);
  EXPECT_FALSE(result.columns[0].type.nullable);
  EXPECT_EQ(result.columns[1].type.precision, 12);
  EXPECT_EQ(result.columns[1].type.scale, 4);
  EXPECT_EQ(result.columns[2].type.length, -1);
  EXPECT_EQ(result.columns[3].type.precision, 3);
}

TEST_F(EngineTest, StoredValuesAreConvertedOrRefusedAsSqlServerDoes) {
  Exec("CREATE TABLE K (i int, t tinyint, b bit, d decimal(5,2), m money, f float, v varchar(3), nv nvarchar(2), "
       "dt datetime, g uniqueidentifier, vb varbinary(2))");
  struct Case {
    const char* column;
    const char* literal;
    const char* stored;  // nullptr: refused
    int error;
    const char* message;
  };
  const Case cases[] = {
      {"i", "'12'", "12", 0, ""},
      {"i", "' 12 '", "12", 0, ""},
      {"i", "1.9", "1", 0, ""},
      {"i", "'abc'", nullptr, 245, "Conversion failed when converting the varchar value 'abc' to data type int."},
      {"i", "'1.5'", nullptr, 245, "Conversion failed when converting the varchar value '1.5' to data type int."},
      {"t", "256", nullptr, 220, "Arithmetic overflow error for data type tinyint, value = 256."},
      {"b", "'true'", "1", 0, ""},
      {"b", "2", "1", 0, ""},
      {"b", "'x'", nullptr, 245, "Conversion failed when converting the varchar value 'x' to data type bit."},
      {"d", "'123.456'", "123.46", 0, ""},
      {"d", "1000", nullptr, 8115, "Arithmetic overflow error converting int to data type numeric."},
      {"d", "'x'", nullptr, 8114, "Error converting data type varchar to numeric."},
      {"m", "'abc'", nullptr, 235, "Cannot convert a char value to money. The char value has incorrect syntax."},
      {"f", "'abc'", nullptr, 8114, "Error converting data type varchar to float."},
      {"v", "12", "12", 0, ""},
      {"v", "'ab    '", "ab ", 0, ""},
      {"v", "'abcd'", nullptr, 2628,
       "String or binary data would be truncated in table 'KPLNSDBLocal.dbo.K', column 'v'. Truncated value: 'abc'."},
      {"v", "'中文'", nullptr, 2628,
       "String or binary data would be truncated in table 'KPLNSDBLocal.dbo.K', column 'v'. Truncated value: '中'."},
      {"nv", "N'中文'", "中文", 0, ""},
      {"dt", "'20240105 08:00'", "2024-01-05 08:00:00.000", 0, ""},
      {"dt", "0", "1900-01-01 00:00:00.000", 0, ""},
      {"dt", "'2024-02-30'", nullptr, 241, "Conversion failed when converting date and/or time from character string."},
      {"g", "'not-a-guid'", nullptr, 8169,
       "Conversion failed when converting from a character string to uniqueidentifier."},
      {"vb", "'ab'", nullptr, 257,
       "Implicit conversion from data type varchar to varbinary is not allowed. Use the CONVERT function to run "
       "this query."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " <- " + c.literal);
    Exec("DELETE FROM K");
    auto result = Run(std::string("INSERT INTO K (") + c.column + ") VALUES (" + c.literal + ")");
    const SqlError* error = result.FirstError();
    if (c.stored) {
      ASSERT_FALSE(error) << error->message;
      EXPECT_EQ(Rows(std::string("SELECT ") + c.column + " FROM K"), c.stored);
      // An update converts the same way.
      Exec(std::string("UPDATE K SET ") + c.column + " = " + c.literal);
      EXPECT_EQ(Rows(std::string("SELECT ") + c.column + " FROM K"), c.stored);
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->number, c.error);
      EXPECT_EQ(error->message, c.message);
      EXPECT_EQ(Rows("SELECT count(*) FROM K"), "0");
    }
  }
}

TEST_F(EngineTest, NamesAndTextComparisonsIgnoreCaseAndTrailingBlanks) {
  Exec("CREATE TABLE T_Ci (F_ID varchar(10) NOT NULL PRIMARY KEY, F_NAME nvarchar(20))");
  // The names are written in another case than in the CREATE TABLE, and the queries vary them
  // again.
  Exec("insert into t_ci (f_id, F_Name) values ('a1', N'Ärger'), ('b2', N'Straße')");
  // Blanks at the end of the text do not count in an equality test. The result shows a1 as it was
  // stored and not as it was asked for.
  EXPECT_EQ(Rows("SELECT F_ID FROM [T_CI] WHERE F_ID = 'A1  '"), "a1");
  EXPECT_EQ(Rows("SELECT f_id FROM T_CI WHERE F_NAME = N'ärger'"), "a1");
  EXPECT_EQ(Rows("SELECT F_ID FROM T_CI WHERE F_NAME LIKE N'är%'"), "a1");
  // The range r to t matches the capital S because patterns ignore case too, and the underscore
  // stands for exactly one character, here the ß.
  EXPECT_EQ(Rows("SELECT F_ID FROM T_CI WHERE F_NAME LIKE N'[r-t]TRA_e'"), "b2");
  EXPECT_EQ(Rows("SELECT F_ID FROM T_CI WHERE F_NAME NOT LIKE '%e'"), "a1");
  EXPECT_EQ(Rows("SELECT F_ID FROM T_CI WHERE F_ID IN ('A1', 'B2') ORDER BY F_ID DESC"), "b2\na1");
  // Uniqueness follows the same comparison, so A1 is a duplicate of a1.
  EXPECT_EQ(Failure("INSERT INTO T_CI (F_ID) VALUES ('A1')").number, 2627);
  // Double quotes name things (QUOTED_IDENTIFIER ON); they never make a string.
  EXPECT_EQ(Rows("SELECT \"F_ID\" FROM \"t_ci\" WHERE F_ID = 'a1'"), "a1");
  EXPECT_EQ(Failure("SELECT F_ID FROM T_CI WHERE F_ID = \"a1\"").message, "Invalid column name 'a1'.");
}

TEST_F(EngineTest, DatesCompareByTheMomentWhateverTheirForm) {
  Exec("CREATE TABLE T_D (F_ID int, F_AT datetime, F_TZ datetimeoffset)");
  // The offsets are chosen so that text order and time order differ: 10:00 at +08:00 is 02:00 UTC,
  // which comes before 03:00 UTC although its clock reading is later.
  Exec("INSERT INTO T_D VALUES (1, '2024-01-05 10:20:30.123', '2024-01-05 10:00:00 +08:00'), "
       "(2, '2024-01-06', '2024-01-05 03:00:00 +00:00')");
  // A datetime2 value with seven fraction digits has to equal the stored datetime with three.
  std::vector<Param> moment{{"@P1", {SqlType::DateTime2, 0, 7}, std::string("2024-01-05 10:20:30.1230000")}};
  EXPECT_EQ(Rows("SELECT F_ID FROM T_D WHERE F_AT = @P1", moment), "1");
  EXPECT_EQ(Rows("SELECT F_ID FROM T_D WHERE F_AT >= '20240106'"), "2");
  // Subtracting a number from a datetime takes off days. Both rows lie in January 2024, so they
  // pass as long as the clock is well beyond that.
  EXPECT_EQ(Rows("SELECT F_ID FROM T_D WHERE F_AT < GETDATE() - 30 ORDER BY F_AT DESC"), "2\n1");
  EXPECT_EQ(Rows("SELECT F_ID FROM T_D ORDER BY F_TZ"), "1\n2");
}

TEST_F(EngineTest, ResultColumnsAreNamedAsTheQueryNamesThem) {
  Exec("CREATE TABLE T_N (F_ID int)");
  Exec("INSERT INTO T_N VALUES (1)");
  // A plain column is named as the query spells it, so F_ID and f_id stay different. The count and
  // the sum have no name and give an empty one. AS, the equals form and a bare word after the
  // value all set an alias.
  ResultSet result = Query("SELECT F_ID, f_id, count(*), 1 AS one, two = 2, 3 three, [F_ID] + 1 FROM T_N GROUP BY F_ID");
  std::vector<std::string> names;
  for (const auto& column : result.columns) names.push_back(column.name);
  EXPECT_EQ(names, (std::vector<std::string>{"F_ID", "f_id", "", "one", "two", "three", ""}));
  EXPECT_EQ(result.columns[2].type.type, SqlType::Int);
  EXPECT_EQ(Render(result), "1|1|1|1|2|3|2");
}

TEST_F(EngineTest, ExpressionsGetTheTypesSqlServerGivesThem) {
  Exec("CREATE TABLE T_E (F_BIG bigint, F_MONEY decimal(10,2), F_AT datetime, F_NAME nvarchar(20))");
  // 5000000000 is too large for int and has to be read as a bigger number. The query below keeps
  // only the second row.
  Exec("INSERT INTO T_E VALUES (5000000000, 1.25, '2024-01-05', N'x'), (1, 2.5, '2024-01-06', N'y')");
  ResultSet result = Query(
      "SELECT max(F_BIG), sum(F_MONEY), min(F_AT), count(*), 'abc', N'中文', 1.50, CAST(F_BIG AS int), "
      "isnull(max(F_NAME), N'') FROM T_E WHERE F_BIG = 1");
  std::vector<SqlType> types;
  for (const auto& column : result.columns) types.push_back(column.type.type);
  // A quoted text is varchar, with the N prefix nvarchar, and a number with a decimal point is
  // numeric. max and min keep the type of their column.
  EXPECT_EQ(types, (std::vector<SqlType>{SqlType::BigInt, SqlType::Decimal, SqlType::DateTime, SqlType::Int,
                                         SqlType::VarChar, SqlType::NVarChar, SqlType::Numeric, SqlType::Int,
                                         SqlType::NVarChar}));
  // A sum over decimal(10,2) widens to the highest precision, 38, so that many rows can be added
  // up, and keeps the two decimals.
  EXPECT_EQ(result.columns[1].type.precision, 38);
  EXPECT_EQ(result.columns[1].type.scale, 2);
  EXPECT_EQ(Render(result), "1|2.50|2024-01-06 00:00:00.000|1|abc|中文|1.50|1|y");
}

TEST_F(EngineTest, TopLimitsSelectUpdateAndDelete) {
  Exec("CREATE TABLE T_TOP (F_ID int PRIMARY KEY, F_STATE int)");
  // F_STATE is left NULL in all five rows, so the claim further down matches through its IS NULL
  // part.
  Exec("INSERT INTO T_TOP (F_ID) VALUES (1), (2), (3), (4), (5)");
  // The limit applies after sorting, so the two highest numbers are returned.
  EXPECT_EQ(Rows("SELECT TOP 2 F_ID FROM T_TOP ORDER BY F_ID DESC"), "5\n4");
  EXPECT_EQ(Rows("SELECT TOP (1) F_ID FROM T_TOP WHERE F_ID > 1 ORDER BY F_ID"), "2");
  auto claimed = Run("Update Top(3) T_TOP set F_STATE=6 WHERE F_STATE = 0 Or F_STATE Is null ");
  ASSERT_FALSE(claimed.error);
  EXPECT_EQ(claimed.statements.at(0).rowCount, 3);
  EXPECT_EQ(Rows("SELECT count(*) FROM T_TOP WHERE F_STATE = 6"), "3");
  // Two of the three marked rows go, leaving one marked and two unmarked, which makes the count of
  // 3 below.
  auto deleted = Run("delete top(2) from T_TOP where F_STATE = 6");
  EXPECT_EQ(deleted.statements.at(0).rowCount, 2);
  EXPECT_EQ(Rows("SELECT count(*) FROM T_TOP"), "3");
}

// A duplicate key ends its statement only; a conversion error ends the batch; a syntax error
// anywhere stops the batch before any of it runs.
TEST_F(EngineTest, ErrorsEndTheirStatementOrTheBatchAsOnSqlServer) {
  Exec("CREATE TABLE T_B (F_ID int PRIMARY KEY)");
  auto result = Run("INSERT INTO T_B VALUES (1)\nINSERT INTO T_B VALUES (1)\nINSERT INTO T_B VALUES (2)");
  EXPECT_FALSE(result.error);
  ASSERT_EQ(result.statements.size(), 3u);
  ASSERT_TRUE(result.statements[1].error);
  EXPECT_EQ(result.statements[1].error->number, 2627);
  EXPECT_EQ(result.statements[1].error->line, 2);
  EXPECT_EQ(Rows("SELECT F_ID FROM T_B ORDER BY F_ID"), "1\n2");

  result = Run("INSERT INTO T_B VALUES (3); INSERT INTO T_B VALUES ('x'); INSERT INTO T_B VALUES (4)");
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->number, 245);
  result = Run("INSERT INTO T_B VALUES (5); SELECT F_ID FROM T_B WHERE; INSERT INTO T_B VALUES (6)");
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->number, 102);
  EXPECT_TRUE(result.statements.empty());
  EXPECT_EQ(Rows("SELECT F_ID FROM T_B ORDER BY F_ID"), "1\n2\n3");
  EXPECT_EQ(Failure("SELECT F_ID / 0 FROM T_B").number, 8134);
}

TEST_F(EngineTest, BatchesHoldSeveralStatementsGuardsAndBlocks) {
  auto result = Run(
      "SET NOCOUNT ON; SET ANSI_NULLS ON\n"
      "IF NOT EXISTS (SELECT * FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[T_G]') AND type in (N'U'))\n"
      "BEGIN\n  CREATE TABLE T_G (F_ID int)\n  INSERT INTO T_G VALUES (1)\nEND\n"
      "IF OBJECT_ID('dbo.T_G') IS NULL SELECT 'missing' ELSE SELECT 'present'\n"
      "SELECT F_ID FROM T_G");
  ASSERT_FALSE(result.error) << result.error->message;
  // The four entries are CREATE TABLE, the INSERT and the two SELECTs. SET and IF add none of
  // their own, and the indexes below rely on that.
  ASSERT_EQ(result.statements.size(), 4u);
  EXPECT_FALSE(result.statements[1].rowCount);  // NOCOUNT
  // The second IF is evaluated after the block has run, so it already sees the new table.
  EXPECT_EQ(Render(*result.statements[2].resultSet), "present");
  EXPECT_EQ(Render(*result.statements[3].resultSet), "1");
  // Run again: the guard skips the block.
  Exec("IF NOT EXISTS (SELECT * FROM sys.tables WHERE name = 'T_G') CREATE TABLE T_G (F_ID int)");
}

TEST_F(EngineTest, ParametersAreBoundByName) {
  Exec("CREATE TABLE T_P (F_ID nvarchar(10) PRIMARY KEY, F_N int, F_AT datetime)");
  // The values carry their own declared types; the datetime2 one is narrowed to datetime when it
  // is stored, which turns .1234567 into .123.
  std::vector<Param> params{{"@P1", {SqlType::NVarChar, 10}, std::string("k1")},
                            {"@P2", {SqlType::Int}, int64_t{7}},
                            {"@P3", {SqlType::DateTime2, 0, 7}, std::string("2024-01-05 10:20:30.1234567")}};
  auto inserted = Run("INSERT INTO T_P (F_ID, F_N, F_AT) VALUES (@P1, @P2, @P3)", params);
  ASSERT_FALSE(inserted.error) << inserted.error->message;
  // The parameter was bound as @P1, so its name is matched without regard to case.
  EXPECT_EQ(Rows("SELECT F_N, F_AT FROM T_P WHERE F_ID = @p1", {params[0]}), "7|2024-01-05 10:20:30.123");
  // A count condition with the number given as text, as the record layer passes it.
  EXPECT_EQ(Rows("SELECT count(*) FROM T_P WHERE F_N = @P1", {{"@P1", {SqlType::NVarChar, 1}, std::string("7")}}),
            "1");
  SqlError error = Failure("SELECT * FROM T_P WHERE F_ID = @missing");
  EXPECT_EQ(error.number, 137);
  EXPECT_EQ(error.message, "Must declare the scalar variable \"@missing\".");
}

TEST_F(EngineTest, TransactionsCommitOrRollBackAndOthersSeeOnlyCommittedWork) {
  Exec("CREATE TABLE T_X (F_ID int)");
  auto other = engine_->NewSession();
  Exec("BEGIN TRAN\nINSERT INTO T_X VALUES (1)");
  EXPECT_TRUE(session_->InTransaction());
  EXPECT_NE(session_->TransactionId(), 0u);
  EXPECT_EQ(Rows("SELECT @@TRANCOUNT"), "1");
  // A reader waits for the uncommitted insert (here not at all), unless it reads past it.
  other->Execute("SET LOCK_TIMEOUT 0");
  auto waited = other->Execute("SELECT count(*) FROM T_X");
  ASSERT_TRUE(waited.FirstError());
  EXPECT_EQ(waited.FirstError()->number, 1222);
  EXPECT_EQ(Render(*other->Execute("SELECT count(*) FROM T_X WITH (NOLOCK)").statements[0].resultSet), "0");
  other->Execute("SET TRANSACTION ISOLATION LEVEL SNAPSHOT");
  EXPECT_EQ(Render(*other->Execute("SELECT count(*) FROM T_X").statements[0].resultSet), "0");
  other->Execute("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
  Exec("COMMIT");
  EXPECT_FALSE(session_->InTransaction());
  EXPECT_EQ(Render(*other->Execute("SELECT count(*) FROM T_X").statements[0].resultSet), "1");

  ASSERT_FALSE(session_->Begin(""));
  Exec("INSERT INTO T_X VALUES (2); DELETE FROM T_X WHERE F_ID = 1");
  ASSERT_FALSE(session_->Rollback());
  EXPECT_EQ(Rows("SELECT F_ID FROM T_X"), "1");
  EXPECT_EQ(Failure("COMMIT").number, 3902);
  EXPECT_EQ(Failure("ROLLBACK TRANSACTION").number, 3903);
}

TEST_F(EngineTest, SessionsOnThreadsWriteSideBySide) {
  Exec("CREATE TABLE T_C (F_ID int PRIMARY KEY, F_THREAD int)");
  constexpr int kThreads = 4, kRows = 50;
  std::vector<std::thread> threads;
  // One counter for each thread, so no two threads write to the same element and no lock is
  // needed.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs; the rest
    // is shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      // Each thread needs its own session, since an open transaction belongs to the session.
      auto session = engine_->NewSession();
      for (int r = 0; r < kRows; ++r) {
        // The numbers do not overlap: thread 2 writes 100 to 149. A key conflict therefore cannot
        // be the reason for a failure.
        std::string id = std::to_string(t * kRows + r);
        auto result = session->Execute("BEGIN TRAN INSERT INTO T_C VALUES (" + id + ", " + std::to_string(t) +
                                       ") UPDATE T_C SET F_THREAD = F_THREAD WHERE F_ID = " + id + " COMMIT");
        if (result.error) ++failures[t];
      }
    });
  }
  // The counters may be read only after all threads have ended.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0);
  // Four threads with 50 rows each make 200, and four distinct thread numbers show that each one's
  // work was committed.
  EXPECT_EQ(Rows("SELECT count(*), count(DISTINCT F_THREAD) FROM T_C"), "200|4");
}

TEST_F(EngineTest, SchemaChangesKeepTheCatalogInStep) {
  // The default constraint has a name because the refusal to drop F_AT quotes it.
  Exec("CREATE TABLE dbo.T_S (F_ID int IDENTITY(1,1) NOT NULL, F_NAME nvarchar(10), "
       "F_AT datetime CONSTRAINT DF_T_S_AT DEFAULT (getdate()), CONSTRAINT PK_T_S PRIMARY KEY CLUSTERED (F_ID ASC))"
       " ON [PRIMARY]");
  Exec("INSERT INTO T_S (F_NAME) VALUES (N'a'), (N'b')");
  // F_AT was filled from the clock, so the query only shows that it is not NULL.
  EXPECT_EQ(Rows("SELECT F_ID, F_NAME, CASE WHEN F_AT IS NULL THEN 0 ELSE 1 END FROM T_S"), "1|a|1\n2|b|1");
  EXPECT_EQ(Rows("SELECT SCOPE_IDENTITY()"), "2");
  // An identity column refuses a value given by hand.
  EXPECT_EQ(Failure("INSERT INTO T_S (F_ID, F_NAME) VALUES (9, N'c')").number, 544);

  // F_STATE can be NOT NULL although two rows exist, because its default of 0 fills them.
  Exec("ALTER TABLE T_S ADD F_STATE int NOT NULL DEFAULT 0, F_NOTE varchar(20) NULL");
  EXPECT_EQ(Rows("SELECT F_STATE, F_NOTE FROM T_S WHERE F_ID = 1"), "0|NULL");
  Exec("ALTER TABLE T_S DROP COLUMN F_NOTE");
  EXPECT_EQ(Failure("SELECT F_NOTE FROM T_S").number, 207);
  // The default constraint depends on the column and has to be dropped before it.
  EXPECT_EQ(Failure("ALTER TABLE T_S DROP COLUMN F_AT").message, "The object 'DF_T_S_AT' is dependent on column 'F_AT'.");

  Exec("CREATE UNIQUE INDEX UNQ_T_S_NAME ON T_S (F_NAME)");
  EXPECT_EQ(Failure("CREATE INDEX UNQ_T_S_NAME ON T_S (F_AT)").number, 1913);
  EXPECT_EQ(Failure("CREATE TABLE T_S (F_ID int)").message, "There is already an object named 'T_S' in the database.");
  // Without a default the two existing rows would have no value for a NOT NULL column, so the
  // change is refused. Once the table is empty the same statement succeeds.
  EXPECT_EQ(Failure("ALTER TABLE T_S ADD F_CODE varchar(5) NOT NULL").number, 4901);
  Exec("DELETE FROM T_S; ALTER TABLE T_S ADD F_CODE varchar(5) NOT NULL");
  EXPECT_EQ(Failure("INSERT INTO T_S (F_NAME) VALUES (N'z')").message,
            "Cannot insert the value NULL into column 'F_CODE', table 'KPLNSDBLocal.dbo.T_S'; column does not allow "
            "nulls. INSERT fails.");

  // Changing the type must show in the result columns too.
  Exec("ALTER TABLE T_S ALTER COLUMN F_STATE varchar(5) NULL");
  EXPECT_EQ(Query("SELECT F_STATE FROM T_S").columns.at(0).type.type, SqlType::VarChar);
  EXPECT_EQ(Failure("ALTER TABLE T_S ALTER COLUMN F_NAME nvarchar(20)").message,
            "The index 'UNQ_T_S_NAME' is dependent on column 'F_NAME'.");
  // A unique index takes NULL as one value.
  Exec("INSERT INTO T_S (F_NAME, F_CODE) VALUES (NULL, 'x')");
  EXPECT_EQ(Failure("INSERT INTO T_S (F_NAME, F_CODE) VALUES (NULL, 'y')").message,
            "Cannot insert duplicate key row in object 'dbo.T_S' with unique index 'UNQ_T_S_NAME'. The duplicate key "
            "value is (<NULL>).");
  // Leaving F_NAME out stores NULL just as naming it does, so it meets the same duplicate.
  EXPECT_EQ(Failure("INSERT INTO T_S (F_CODE) VALUES ('y')").number, 2601);
  Exec("DROP TABLE T_S");
  EXPECT_EQ(Failure("SELECT * FROM T_S").message, "Invalid object name 'T_S'.");
  // Dropping a missing table is an error, while the form with IF EXISTS passes silently.
  EXPECT_EQ(Failure("DROP TABLE T_S").number, 3701);
  Exec("DROP TABLE IF EXISTS T_S");
}

TEST_F(EngineTest, InitScriptRunsOncePerStoreWithGoSeparators) {
  // GO stands on a line of its own, in either case, and splits the script into batches; it is not
  // sent as SQL.
  const char* script = "CREATE TABLE T_INIT (F_ID int)\nGO\nINSERT INTO T_INIT VALUES (1)\ngo\n";
  ASSERT_FALSE(engine_->RunInitScript(script));
  // The second call must succeed without running anything: CREATE TABLE would fail on the existing
  // table, and a repeated INSERT would make the count 2.
  ASSERT_FALSE(engine_->RunInitScript(script));
  EXPECT_EQ(Rows("SELECT count(*) FROM T_INIT"), "1");
}

}  // namespace
}  // namespace emu::test
