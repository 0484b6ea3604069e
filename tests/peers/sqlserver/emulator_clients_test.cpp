// Clients no one here wrote: FreeTDS's tsql and the tedious driver for Node.js.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/emulator_process.h"
#include "support/scratch_folder.h"

namespace orvik::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs a shell command line to its end; returns its exit status and everything it printed.
std::pair<int, std::string> RunShell(const std::string& commandLine) {
  ChildProcess process("/bin/sh", {"-c", commandLine});
  std::optional<int> status = process.Wait(std::chrono::minutes(1));
  if (!status) return {-1, "still running after a minute: " + commandLine};
  // Read the rest of standard output up to its end (no line starts with NUL).
  process.WaitForLine(std::string(1, '\0'));
  return {*status, process.Stdout() + process.Stderr()};
}

// Single quotes keep the shell from interpreting characters such as $ or # inside; the text itself
// must hold no single quote, which would end the quoting.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Each "go" sends the statements above it as one batch. The SELECT on T_MISSING fails in the
// middle, and the COUNT after it shows that the session goes on.
TEST(EmulatorClientsTest, TsqlConnectsAndRunsStatements) {
  EmulatorProcess emulator;
  ScratchFolder dir;
  std::ofstream(dir.path() / "input.sql") << "CREATE TABLE T_TSQL (F_ID int NOT NULL PRIMARY KEY, F_NAME nvarchar(20))\ngo\n"
                                             "INSERT INTO T_TSQL VALUES (1, N'足浴'), (2, N'桑拿')\ngo\n"
                                             "SELECT F_ID, F_NAME FROM T_TSQL ORDER BY F_ID\ngo\n"
                                             "SELECT * FROM T_MISSING\ngo\n"
                                             "SELECT COUNT(*) AS total FROM T_TSQL\ngo\nexit\n";
  auto [status, output] = RunShell("tsql -H 127.0.0.1 -p " + std::to_string(emulator.port()) + " -U " + Quoted(emulator.options().user) +
                              " -P " + Quoted(emulator.options().password) + " -D " + emulator.options().database + " < " +
                              Quoted((dir.path() / "input.sql").string()));
  EXPECT_EQ(status, 0) << output;
  EXPECT_THAT(output, HasSubstr("1\t足浴"));
  EXPECT_THAT(output, HasSubstr("2\t桑拿"));
  EXPECT_THAT(output, HasSubstr("Msg 208"));
  EXPECT_THAT(output, HasSubstr("Invalid object name 'T_MISSING'."));
  // tsql prints the column name and then the value, so this matches the count of 2 and not some
  // other 2.
  EXPECT_THAT(output, HasSubstr("total\n2"));
}

TEST(EmulatorClientsTest, TediousRunsQueriesParametersAndTransactions) {
  // Installed by scripts/setup from the lock file: the test itself needs no network.
  const fs::path client = ORVIK_TEDIOUS_DIR;
  ASSERT_TRUE(fs::exists(client / "node_modules" / "tedious")) << "tedious is missing: run scripts/setup";
  EmulatorProcess emulator;
  auto [status, output] = RunShell("node " + Quoted((client / "check.js").string()) + " " + std::to_string(emulator.port()) + " " +
                              Quoted(emulator.options().user) + " " + Quoted(emulator.options().password) + " " +
                              emulator.options().database);
  EXPECT_EQ(status, 0) << output << "\n" << emulator.Stderr();
  EXPECT_THAT(output, HasSubstr("tedious check passed"));
}

}  // namespace
}  // namespace orvik::test
