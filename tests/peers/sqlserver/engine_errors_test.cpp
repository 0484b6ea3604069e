// What SQL Server refuses, the engine refuses with the same number, severity, state and text.
#include "engine_test_fixture.h"

namespace emu::test {
namespace {

// Feeds refused statements and malformed input to the engine and checks how they end. The first
// test makes a table with one row, runs its cases one after another against it and compares the
// SqlError from Failure field by field; the last query shows that no refused INSERT or UPDATE
// changed the row. The second sends broken or incomplete batches through Run, where success is
// accepted too, and ends with a plain query to show that the engine still answers.
TEST_F(EngineTest, RefusalsAreWordedAsSqlServerWordsThem) {
  // Both constraints are named because the expected messages quote them; an unnamed one would get
  // a generated name that the cases could not spell out.
  Exec("CREATE TABLE T_E (F_ID int NOT NULL CONSTRAINT PK_T_E PRIMARY KEY, F_NAME varchar(10), "
       "CONSTRAINT UQ_T_E_NAME UNIQUE (F_NAME))");
  Exec("INSERT INTO T_E VALUES (1, 'a')");
  struct Case {
    const char* sql;
    // line counts from 1 within the batch: the case with two SELECTs on lines of their own before
    // its UPDATE expects 3.
    int number, severity, state, line;
    const char* message;
  };
  // Inserting (2, 'A') brings a new key but collides on F_NAME, because the comparison ignores
  // case; the message quotes the value as sent, A, not the stored a.
  const Case cases[] = {
      {"SELECT * FROM T_E WHERE F_ID = = 1", 102, 15, 1, 1, "Incorrect syntax near '='."},
      {"SELECT nope FROM T_E", 207, 16, 1, 1, "Invalid column name 'nope'."},
      {"SELECT 1\nSELECT 2\nUPDATE T_E SET F_ID = true", 207, 16, 1, 3, "Invalid column name 'true'."},
      {"SELECT x.F_ID FROM T_E", 4104, 16, 1, 1, "The multi-part identifier \"x.F_ID\" could not be bound."},
      {"SELECT * FROM dbo.NOPE", 208, 16, 1, 1, "Invalid object name 'dbo.NOPE'."},
      {"DELETE FROM NOPE", 208, 16, 1, 1, "Invalid object name 'NOPE'."},
      {"SELECT F_ID FROM T_E a, T_E b", 209, 16, 1, 1, "Ambiguous column name 'F_ID'."},
      {"SELECT NOPEFN(1)", 195, 15, 10, 1, "'NOPEFN' is not a recognized built-in function name."},
      {"INSERT INTO T_E (F_ID) VALUES (1)", 2627, 14, 1, 1,
       "Violation of PRIMARY KEY constraint 'PK_T_E'. Cannot insert duplicate key in object 'dbo.T_E'. The duplicate "
       "key value is (1)."},
      {"INSERT INTO T_E VALUES (2, 'A')", 2627, 14, 1, 1,
       "Violation of UNIQUE KEY constraint 'UQ_T_E_NAME'. Cannot insert duplicate key in object 'dbo.T_E'. The "
       "duplicate key value is (A)."},
      {"INSERT INTO T_E (F_NAME) VALUES ('b')", 515, 16, 2, 1,
       "Cannot insert the value NULL into column 'F_ID', table 'KPLNSDBLocal.dbo.T_E'; column does not allow nulls. "
       "INSERT fails."},
      {"UPDATE T_E SET F_ID = NULL", 515, 16, 2, 1,
       "Cannot insert the value NULL into column 'F_ID', table 'KPLNSDBLocal.dbo.T_E'; column does not allow nulls. "
       "UPDATE fails."},
      {"INSERT INTO T_E (F_ID) VALUES (1, 2)", 110, 15, 1, 1,
       "There are fewer columns in the INSERT statement than values specified in the VALUES clause. The number of "
       "values in the VALUES clause must match the number of columns specified in the INSERT statement."},
      {"INSERT INTO T_E (F_ID, nope) VALUES (1, 2)", 207, 16, 1, 1, "Invalid column name 'nope'."},
      {"SELECT * FROM T_E WHERE F_ID = @x", 137, 15, 2, 1, "Must declare the scalar variable \"@x\"."},
      {"USE otherdb", 911, 16, 1, 1, "Database 'otherdb' does not exist. Make sure that the name is entered correctly."},
      {"EXEC sp_nope 1", 2812, 16, 62, 1, "Could not find stored procedure 'sp_nope'."},
      {"SELEC 1", 2812, 16, 62, 1, "Could not find stored procedure 'SELEC'."},
      {"select 'abc", 105, 15, 1, 1, "Unclosed quotation mark after the character string 'abc'."},
      {"COMMIT TRANSACTION", 3902, 16, 1, 1, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    SqlError error = Failure(c.sql);
    EXPECT_EQ(error.number, c.number);
    EXPECT_EQ(error.severity, c.severity);
    EXPECT_EQ(error.state, c.state);
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.message, c.message);
  }
  EXPECT_EQ(Rows("SELECT F_ID, F_NAME FROM T_E"), "1|a");
}

TEST_F(EngineTest, BadInputEndsInAnErrorNotACrash) {
  // 99999999999999999999 is about 1e20, beyond the 64-bit range, so these inputs cover numeric
  // overflow as well as missing arguments and brackets, strings or comments cut short.
  const char* inputs[] = {
      "",          ";",        "(",           ")",          "SELECT",           "SELECT * FROM",
      "INSERT",    "UPDATE T", "DELETE FROM", "IF",         "BEGIN",            "END",
      "ELSE",      "CREATE TABLE T (", "SELECT CAST(1 AS nope)", "SELECT * FROM CHANGETABLE(CHANGES)",
      "SELECT TOP", "/* open", "SELECT [open", "EXEC", "ALTER TABLE", "DROP INDEX x",
      "SELECT DATEADD(x, 1, GETDATE())", "SELECT 1 FROM (SELECT 2", "SET LOCK_TIMEOUT 99999999999999999999",
      "SET LOCK_TIMEOUT", "SELECT CONVERT(varchar, 1, 99999999999999999999)", "SELECT CONVERT(varchar, 1, )",
      "SELECT IDENT_CURRENT()", "SELECT SERVERPROPERTY()", "SELECT 'a' +", "SELECT + 'a'",
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    auto result = Run(input);
    // Some inputs, such as the empty batch, need not fail, so only a reported error is examined,
    // and its text must not be empty.
    if (result.error) {
      EXPECT_FALSE(result.error->message.empty());
    }
  }
  EXPECT_EQ(Rows("SELECT 1"), "1");
}

}  // namespace
}  // namespace emu::test
