// Statement generation next to fetching: CreateInsertUpdateSQLList over 100,000 rows of a
// 20-column table, against fetching the same rows through the same driver. The goal is on the
// CPU time of the benchmark and the emulator together (the work the fetch and the generation
// cost), the median of five rounds; wall-clock figures are printed beside it.
#include <fmt/format.h>

#include <cstdio>
#include <vector>

#include "basetable_bench_table.h"
#include "bench_measure.h"
#include "store/row_statements.h"
#include "support/emulator_process.h"

namespace {

constexpr int kRows = 100'000;
constexpr int kRounds = 5;
constexpr double kGoal = 1.25;

}  // namespace

int main() {
  orvik::test::EmulatorProcess::Options options;
  options.initSql = orvik::bench::kBenchTable;
  orvik::test::EmulatorProcess emulator(options);
  orvik::Database db;
  if (!db.Open(emulator.ConnectionString())) return 1;
  orvik::bench::FillBenchTable(db, kRows);

  orvik::UpdateTableMsg table;
  table.set_tablename("T_BENCH");
  table.set_keycolname("F_ID");
  table.set_keycoltype("string");
  orvik::bench::RatioRounds rounds;
  for (int round = 0; round < kRounds; ++round) {
    const auto fetch = orvik::bench::Measure(emulator.Pid(), [&] {
      size_t fetched = 0;
      auto read = db.Query("select * from T_BENCH", {}, [&](const auto&, const auto&) { return ++fetched, true; });
      return read && fetched == kRows;
    });
    // The list is let go after the measure: its cost is making it.
    std::vector<orvik::BaseSqlMsg> messages;
    const auto generate = orvik::bench::Measure(emulator.Pid(), [&] {
      auto made = orvik::CreateInsertUpdateSQLList(db, table, "select * from T_BENCH", 0, false);
      if (made) messages = std::move(*made);
      return made && messages.size() == kRows;
    });
    rounds.Add(fmt::format("fetch {} rows", kRows), fetch, "generate statements", generate);
  }
  return rounds.Outcome(kGoal);
}
