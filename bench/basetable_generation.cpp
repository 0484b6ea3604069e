// Statement generation next to fetching: CreateInsertUpdateSQLList over 100,000 rows of a
// 20-column table, against fetching the same rows through the same driver. Prints the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "basetable_bench_table.h"
#include "store/row_statements.h"
#include "support/emulator_process.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 100'000;
constexpr int kRounds = 3;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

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
  double fetch = 1e9, generate = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    size_t fetched = 0;
    auto read = db.Query("select * from T_BENCH", {}, [&](const auto&, const auto&) { return ++fetched, true; });
    fetch = std::min(fetch, Seconds(start));
    start = Clock::now();
    auto messages = orvik::CreateInsertUpdateSQLList(db, table, "select * from T_BENCH", 0, false);
    generate = std::min(generate, Seconds(start));
    if (!read || !messages || fetched != kRows || messages->size() != kRows) {
      std::fprintf(stderr, "a run failed\n");
      return 1;
    }
  }
  std::printf("fetch %d rows: %.3f s\ngenerate statements: %.3f s\nratio %.3f (generation adds %.1f%%)\n", kRows,
              fetch, generate, generate / fetch, (generate / fetch - 1) * 100);
  return 0;
}
