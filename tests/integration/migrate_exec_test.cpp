// The migration library against the SQL Server emulator: up, down, the record table, unknown
// records, failures part-way and sections without a transaction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "migrate/migration_exec.h"
#include "support/emulator_process.h"
#include "support/scratch_folder.h"

namespace orvik::migration {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Writes migration scripts into a scratch folder, runs ExecMigrations on them against an emulated
// SQL Server, and checks the outcome, the gorp_migrations records and the tables left behind. Each
// test has its own folder and emulator, so records and tables do not carry over. The relative path
// "sqls" works because the scratch folder is entered before SetUp runs. An outcome carries both an
// error and a count, so a run that fails part-way still reports the scripts applied before the
// failure.
class MigrationExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_.Open(emulator_.ConnectionString()).has_value());
    std::filesystem::create_directories("sqls");
  }

  static void WriteScript(const std::string& name, const std::string& text) { std::ofstream("sqls/" + name) << text; }
  static std::string Table(const std::string& name) {
    return "-- +migrate Up\nCREATE TABLE " + name + " (id int);\n-- +migrate Down\nDROP TABLE " + name + ";\n";
  }
  // Ids come back in the database's text order, not in the order the scripts ran.
  std::vector<std::string> Recorded() {
    std::vector<std::string> ids;
    DbRows rows = db_.QueryRows("SELECT id FROM gorp_migrations ORDER BY id").value();
    for (const auto& row : rows.rows) ids.push_back(row[0].AsText());
    return ids;
  }
  bool TableExists(const std::string& name) {
    return db_.QueryRows("SELECT count(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = ?", {name})
               .value()
               .rows[0][0]
               .AsInt64()
               .value() == 1;
  }
  MigrationOutcome Run(Direction direction) { return ExecMigrations(db_, "mssql", "sqls", direction); }

  // Declared in order of need: db_ is destroyed first, while its emulator still runs.
  test::ScratchFolder folder_{test::ScratchFolder::Enter::Yes};
  test::EmulatorProcess emulator_;
  Database db_;
};

TEST_F(MigrationExecTest, EmptyFolderCreatesTheRecordTable) {
  MigrationOutcome outcome = Run(Direction::Up);
  ASSERT_FALSE(outcome.error) << outcome.error->message;
  EXPECT_EQ(outcome.applied, 0);
  EXPECT_TRUE(TableExists("gorp_migrations"));
  std::ofstream("sqls/readme.txt") << "not a script";
  EXPECT_FALSE(Run(Direction::Up).error) << "other files are no scripts";
}

TEST_F(MigrationExecTest, UpAppliesUnrecordedScriptsInOrderAndDownRevertsNewestFirst) {
  WriteScript("10_c.sql", Table("T_C"));
  // This script depends on T_A in both directions: its insert needs 1_a.sql to have run before,
  // and its delete needs T_A not yet dropped. A wrong order therefore fails the run.
  WriteScript("2_b.sql", "-- +migrate Up\nINSERT INTO T_A VALUES (2);\n-- +migrate Down\nDELETE FROM T_A;\n");
  WriteScript("1_a.sql", Table("T_A"));
  MigrationOutcome up = Run(Direction::Up);
  ASSERT_FALSE(up.error) << up.error->message;
  EXPECT_EQ(up.applied, 3);
  // As text 10_c.sql sorts before 1_a.sql, although the scripts ran as 1, 2, 10.
  EXPECT_THAT(Recorded(), ElementsAre("10_c.sql", "1_a.sql", "2_b.sql"));
  EXPECT_EQ(Run(Direction::Up).applied, 0) << "recorded scripts do not run again";

  // A script the record table lacks, before the last recorded one, is reverted as well.
  ASSERT_TRUE(db_.Exec("DELETE FROM gorp_migrations WHERE id = '2_b.sql'"));
  MigrationOutcome down = Run(Direction::Down);
  ASSERT_FALSE(down.error) << down.error->message;
  // Three scripts are reverted with just two on record: 2_b.sql lies before 10_c.sql, the last
  // recorded one, so it counts as applied.
  EXPECT_EQ(down.applied, 3);
  EXPECT_THAT(Recorded(), IsEmpty());
  EXPECT_FALSE(TableExists("T_A"));
  EXPECT_FALSE(TableExists("T_C"));
}

TEST_F(MigrationExecTest, DownStopsAtTheLastRecordedScript) {
  WriteScript("1_a.sql", Table("T_A"));
  WriteScript("2_b.sql", Table("T_B"));
  ASSERT_FALSE(Run(Direction::Up).error);
  WriteScript("3_c.sql", Table("T_C"));  // arrived later, never applied
  MigrationOutcome down = Run(Direction::Down);
  ASSERT_FALSE(down.error) << down.error->message;
  // 3_c.sql lies behind the last record, 2_b.sql, and is left out. Its DROP TABLE would fail, as
  // T_C was never created.
  EXPECT_EQ(down.applied, 2);
  EXPECT_FALSE(TableExists("T_A"));
}

TEST_F(MigrationExecTest, UnknownRecordFailsBeforeAnythingRuns) {
  // Running on the empty folder creates gorp_migrations, which the insert below needs.
  ASSERT_FALSE(Run(Direction::Up).error);
  ASSERT_TRUE(db_.Exec("INSERT INTO gorp_migrations (id, applied_at) VALUES ('0_gone.sql', GETDATE())"));
  WriteScript("1_a.sql", Table("T_A"));
  for (Direction direction : {Direction::Up, Direction::Down}) {
    MigrationOutcome outcome = Run(direction);
    ASSERT_TRUE(outcome.error);
    EXPECT_THAT(outcome.error->message, HasSubstr("unknown migration in database"));
    EXPECT_EQ(outcome.applied, 0);
  }
  EXPECT_FALSE(TableExists("T_A"));
}

TEST_F(MigrationExecTest, FailingScriptStopsTheRunAndRollsBackItsSection) {
  WriteScript("1_a.sql", Table("T_A"));
  // The first statement succeeds and the second fails, so whether T_B exists afterwards tells if
  // the section was rolled back.
  WriteScript("2_b.sql", "-- +migrate Up\nCREATE TABLE T_B (id int);\nINSERT INTO T_MISSING VALUES (1);\n");
  WriteScript("3_c.sql", Table("T_C"));
  MigrationOutcome outcome = Run(Direction::Up);
  ASSERT_TRUE(outcome.error);
  EXPECT_THAT(outcome.error->message, HasSubstr("2_b.sql"));
  EXPECT_EQ(outcome.applied, 1);
  EXPECT_THAT(Recorded(), ElementsAre("1_a.sql"));
  EXPECT_TRUE(TableExists("T_A"));
  EXPECT_FALSE(TableExists("T_B")) << "the failed section was rolled back";
  EXPECT_FALSE(TableExists("T_C"));
}

TEST_F(MigrationExecTest, NoTransactionSectionKeepsWhatRanBeforeTheFailure) {
  // The same statements as in the rollback test, but marked notransaction, so T_B stays.
  WriteScript("1_a.sql", "-- +migrate Up notransaction\nCREATE TABLE T_B (id int);\nINSERT INTO T_MISSING VALUES (1);\n");
  ASSERT_TRUE(Run(Direction::Up).error);
  EXPECT_TRUE(TableExists("T_B"));
  // The script is not recorded although half of it took effect, so another Up would run it from
  // the start and meet the existing T_B.
  EXPECT_THAT(Recorded(), IsEmpty());
}

TEST_F(MigrationExecTest, UnreadableScriptsAndOtherDialectsAreErrors) {
  // SQL without a migrate marker line belongs to neither direction, so the script is refused
  // before its statement runs.
  WriteScript("1_a.sql", "CREATE TABLE T_A (id int);\n");
  EXPECT_THAT(Run(Direction::Up).error->message, HasSubstr("marker"));
  EXPECT_FALSE(TableExists("T_A"));
  // The script without a marker is still in the folder, yet the error names the dialect.
  EXPECT_THAT(ExecMigrations(db_, "postgres", "sqls", Direction::Up).error->message, HasSubstr("dialect"));
  // A missing folder is an error, whereas an existing but empty one succeeds with nothing applied.
  EXPECT_TRUE(ExecMigrations(db_, "mssql", "no-such-folder", Direction::Up).error);
}

}  // namespace
}  // namespace orvik::migration
