// Applying server rows: the applier fed 100,000 update messages as a download feeds it, against a
// bare batched client of the same emulator applying the same statements (bare_batched_apply.h). The goal is on
// the CPU time of the benchmark and the emulator together, the median of three rounds; wall-clock
// figures are printed beside it.
#include <fmt/format.h>

#include <cstdio>
#include <vector>

#include "bare_batched_apply.h"
#include "basetable_bench_table.h"
#include "bench_measure.h"
#include "store/update_insert_local_db.h"
#include "support/emulator_process.h"

namespace {

constexpr int kRows = 100'000;
constexpr int kRounds = 3;
constexpr double kGoal = 1.10;

}  // namespace

int main() {
  orvik::test::EmulatorProcess::Options options;
  options.initSql = std::string(orvik::bench::kBenchTable) +
                    "\nCREATE TABLE T_SYN_BASETABLE (F_TABLENAME varchar(50) NOT NULL PRIMARY KEY, "
                    "SYS_CHANGE_VERSION bigint, F_LASTDATETIME datetime)\n"
                    "INSERT INTO T_SYN_BASETABLE VALUES ('T_BENCH', -1, NULL)";
  orvik::test::EmulatorProcess emulator(options);
  // The rows are written on a session of their own: the session that wrote them leaves the
  // emulator's allocator slower for what runs on it next (3% more of its CPU time, profiled), and
  // the bare client starts on a fresh one, so the applier does too. Kept open, as its close would
  // be measured in the first round.
  orvik::Database filler;
  if (!filler.Open(emulator.ConnectionString())) return 1;
  orvik::bench::FillBenchTable(filler, kRows);
  orvik::Database db;
  if (!db.Open(emulator.ConnectionString())) return 1;

  std::vector<orvik::BaseSqlMsg> batch;
  for (int i = 0; i < kRows; ++i) {
    orvik::BaseSqlMsg m;
    m.set_tablename("T_BENCH");
    m.set_keycolname("F_ID");
    m.set_keycoltype("string");
    m.set_keyvalue(fmt::format("'B{:07}'", i));
    m.set_updatesql(fmt::format("update T_BENCH set F_NAME=N'新{}',F_SORT={} where F_ID = 'B{:07}'", i, i, i));
    m.set_insertsql(fmt::format("insert into T_BENCH (F_ID) values('B{:07}')", i));
    m.set_maxverion(9);
    batch.push_back(std::move(m));
  }

  auto bare = orvik::OdbcConnection::Open(emulator.ConnectionString());
  if (!bare) return 1;
  orvik::bench::RatioRounds rounds;
  for (int round = 0; round < kRounds; ++round) {
    const auto direct = orvik::bench::Measure(emulator.Pid(), [&] {
      return orvik::bench::BareBatchedApply(**bare, batch) &&
             (*bare)
                 ->Exec("update T_Syn_BaseTable set SYS_CHANGE_VERSION = 9, F_LASTDATETIME = (Select GetDate()) where "
                        "F_TABLENAME = 'T_BENCH'",
                        {})
                 .has_value();
    });
    // A download moves each received message into the applier, so the copy is made before the
    // measured time.
    std::vector<orvik::BaseSqlMsg> received = batch;
    const auto applied = orvik::bench::Measure(emulator.Pid(), [&] {
      orvik::ServerRowsApplier applier(db, false);
      for (auto& message : received) {
        if (auto added = applier.Add(std::move(message)); !added) {
          std::fprintf(stderr, "%s\n", added.error().message.c_str());
          return false;
        }
      }
      auto done = applier.Finish(true);
      if (!done) std::fprintf(stderr, "%s\n", done.error().message.c_str());
      return done.has_value();
    });
    rounds.Add(fmt::format("bare batched client, {} rows", kRows), direct, "ServerRowsApplier", applied);
  }
  return rounds.Outcome(kGoal);
}
