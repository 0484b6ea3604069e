// Migration script files: sections, statement ends, comments, markers and script order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "migrate/migration_script.h"
#include "migrate/migration_source.h"

namespace orvik::migration {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A statement ends at a line closing with a semicolon or at a GO line, which is itself dropped.
// Between StatementBegin and StatementEnd inner semicolons do not split the text. Lines starting
// with two dashes and a blank vanish, while "--not a comment" has no blank and stays as a
// statement. CRLF becomes a plain line break.
TEST(MigrationScriptParse, SectionsStatementsAndComments) {
  const std::string text =
      "-- a comment before any section\r\n"
      "-- +migrate Up\r\n"
      "CREATE TABLE T_A (id int);\r\n"
      "-- the second statement ends at GO\r\n"
      "INSERT INTO T_A VALUES (1)\r\n"
      "GO\r\n"
      "-- +migrate StatementBegin\n"
      "IF 1 = 1\n"
      "BEGIN\n"
      "  UPDATE T_A SET id = 2;\n"
      "END\n"
      "-- +migrate StatementEnd\n"
      "--not a comment, no blank;\n"
      "-- +migrate Down notransaction\n"
      "DROP TABLE T_A;\n";
  auto script = ParseMigrationScript("1_a.sql", text);
  ASSERT_TRUE(script) << script.error().message;
  EXPECT_EQ(script->id, "1_a.sql");
  EXPECT_THAT(script->up.statements,
              ElementsAre("CREATE TABLE T_A (id int);\n", "INSERT INTO T_A VALUES (1)\n",
                          "IF 1 = 1\nBEGIN\n  UPDATE T_A SET id = 2;\nEND\n", "--not a comment, no blank;\n"));
  EXPECT_TRUE(script->up.inTransaction);
  EXPECT_THAT(script->down.statements, ElementsAre("DROP TABLE T_A;\n"));
  EXPECT_FALSE(script->down.inTransaction);
}

// Neither "go" nor " GO" with its leading blank separates anything, so both stay in the text, and
// the five lines before the last GO form one statement.
TEST(MigrationScriptParse, SeparatorIsAWholeUpperCaseLine) {
  auto script = ParseMigrationScript("1.sql", "-- +migrate Up\nSELECT 1\ngo\nSELECT 2\n GO\nSELECT 3\nGO\n");
  ASSERT_TRUE(script) << script.error().message;
  EXPECT_THAT(script->up.statements, ElementsAre("SELECT 1\ngo\nSELECT 2\n GO\nSELECT 3\n"));
}

// A statement left open is an error in either section, even when the next marker follows it. The
// messages are compared by a part only, so their other words may change.
TEST(MigrationScriptParse, FaultyScriptsAreErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT 1;\n", "no '-- +migrate Up' or '-- +migrate Down' marker"},
      {"", "no '-- +migrate Up'"},
      {"-- +migrate Up\nSELECT 1;\nSELECT 2\n", "the last statement must end"},
      {"-- +migrate Up\nSELECT 1\n-- +migrate Down\nSELECT 2;\n", "the last statement must end"},
      {"-- +migrate Up\n-- +migrate StatementBegin\nSELECT 1;\n", "StatementBegin' without"},
  };
  for (auto [text, message] : cases) {
    auto script = ParseMigrationScript("x.sql", text);
    ASSERT_FALSE(script) << text;
    EXPECT_THAT(script.error().message, HasSubstr(message)) << text;
  }
}

TEST(MigrationScriptParse, MarkersWithByteOrderMarkBlanksOrAnotherCase) {
  // The flag is the expected inTransaction; only the fourth marker carries NoTransaction, in mixed
  // case and with extra blanks.
  const std::pair<const char*, bool> upMarkers[] = {
      {"\xEF\xBB\xBF-- +migrate Up", true},
      {"  -- +migrate Up  ", true},
      {"-- +migrate up", true},
      {"\t--  +MIGRATE   UP   NoTransaction ", false},
      {"--+migrate Up", true},
  };
  for (auto [marker, inTransaction] : upMarkers) {
    const std::string text = std::string(marker) +
                             "\r\nCREATE TABLE T_A (id int);\r\n"
                             "  -- +migrate statementbegin\r\nIF 1 = 1 SELECT 1;\r\n -- +Migrate StatementEnd\r\n"
                             " -- +migrate DOWN \r\nDROP TABLE T_A;\r\n";
    auto script = ParseMigrationScript("1_a.sql", text);
    ASSERT_TRUE(script) << marker << ": " << script.error().message;
    EXPECT_THAT(script->up.statements, ElementsAre("CREATE TABLE T_A (id int);\n", "IF 1 = 1 SELECT 1;\n")) << marker;
    EXPECT_EQ(script->up.inTransaction, inTransaction) << marker;
    EXPECT_THAT(script->down.statements, ElementsAre("DROP TABLE T_A;\n")) << marker;
    // For the first marker this shows that the byte order mark does not count as text before the
    // section.
    EXPECT_FALSE(script->textBeforeSections) << marker;
  }
}

// "-- +migrate: Up" is no marker because of its colon, so the CREATE TABLE below it belongs to no
// section. Parsing still succeeds with an empty up section, and textBeforeSections is the sign
// that something was left out. Comments, blank lines and GO do not set it, not even "--Author"
// without a blank.
TEST(MigrationScriptParse, TextBeforeTheFirstSectionIsNoticed) {
  const std::pair<const char*, bool> cases[] = {
      {"--Author: shop team\n\n  -- about\nGO\n-- +migrate Up\n-- +migrate Down\n", false},
      {"-- +migrate: Up\nCREATE TABLE T_A (id int);\n-- +migrate Down\nDROP TABLE T_A;\n", true},
  };
  for (auto [text, before] : cases) {
    auto script = ParseMigrationScript("1_a.sql", text);
    ASSERT_TRUE(script) << text;
    EXPECT_TRUE(script->up.statements.empty()) << text;
    EXPECT_EQ(script->textBeforeSections, before) << text;
    EXPECT_EQ(script->HoldsStatements(), before) << text;
  }
}

// The bare ending ".sql" counts as a script name, while names shorter than the ending must give
// false.
TEST(MigrationScriptName, EndsInSqlInAnyCase) {
  for (const char* name : {"1_a.sql", "1_a.SQL", "b.Sql", ".sql"}) EXPECT_TRUE(IsScriptName(name)) << name;
  for (const char* name : {"1_a.sql.txt", "1_a.txt", "1_a_sql", "sql", "1_a.sq", ""})
    EXPECT_FALSE(IsScriptName(name)) << name;
}

// Names with a leading number come first, ordered by its value, so 2 precedes 10. Equal numbers
// fall back to the text, which puts "002_a.sql" before "2_b.sql". The number of twenty nines is
// larger than 64 bits can hold and must still sort after 10.
TEST(MigrationScriptOrder, NumberThenTextOrder) {
  std::vector<std::string> ids = {"b.sql", "10_x.sql", "2_y.sql", "a.sql", "002_a.sql", "99999999999999999999_z.sql",
                                  "3.sql", "2_b.sql"};
  std::sort(ids.begin(), ids.end(), ScriptIdLess);
  EXPECT_THAT(ids, ElementsAre("002_a.sql", "2_b.sql", "2_y.sql", "3.sql", "10_x.sql", "99999999999999999999_z.sql",
                               "a.sql", "b.sql"));
}

}  // namespace
}  // namespace orvik::migration
