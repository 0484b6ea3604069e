// The emulator's engine on the statements the agent runs most: a one-row select and an update by
// key (both well under a millisecond), and a 100,000-row select.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "engine.h"

namespace {

namespace fs = std::filesystem;

// Builds one 100,000-row table on disk and times statements against it through a single session.
// The benchmarks below share this store, so the rows are loaded once and an update made by one
// stays visible to the next.
struct Store {
  Store() {
    folder = fs::temp_directory_path() / "orvik-bench-sqlserver-engine";
    // The folder name is fixed, so files left by a run that never reached the destructor would
    // otherwise meet the CREATE TABLE below.
    fs::remove_all(folder);
    fs::create_directories(folder);
    engine = emu::Engine::Open((folder / "shop.db").string(), "KPLNSDBLocal");
    session = engine->NewSession();
    session->Execute(
        "ALTER DATABASE KPLNSDBLocal SET CHANGE_TRACKING = ON\n"
        "CREATE TABLE T_ROOM (F_ID varchar(20) NOT NULL PRIMARY KEY, F_NAME nvarchar(50), F_PRICE money, "
        "F_AT datetime, F_SORT int)\n"
        "ALTER TABLE T_ROOM ENABLE CHANGE_TRACKING");
    session->Begin("");
    for (int batch = 0; batch < 100; ++batch) {
      std::string values;
      for (int i = 0; i < 1000; ++i) {
        // Keys run from R0 to R99999: batch 4 with i 242 gives R4242, the row the by-key
        // benchmarks use.
        int n = batch * 1000 + i;
        values += (i ? ", ('R" : "('R") + std::to_string(n) + "', N'房间', 12.5, '2024-01-05 10:20:30.123', " +
                  std::to_string(n) + ")";
      }
      session->Execute("INSERT INTO T_ROOM VALUES " + values);
    }
    session->Commit();
  }
  ~Store() {
    // The session goes before its engine, and both before the folder that holds the database file.
    session.reset();
    engine.reset();
    fs::remove_all(folder);
  }
  fs::path folder;
  std::unique_ptr<emu::Engine> engine;
  std::unique_ptr<emu::Session> session;
};

Store& SharedStore() {
  // Built on the first call, which each benchmark makes before its timed loop, so loading is not
  // measured.
  static Store store;
  return store;
}

void SelectByKey(benchmark::State& state) {
  auto& session = *SharedStore().session;
  std::vector<emu::Param> params{{"@P1", {emu::SqlType::VarChar, 20}, std::string("R4242")}};
  for (auto _ : state) benchmark::DoNotOptimize(session.Execute("SELECT * FROM T_ROOM WHERE F_ID = @P1", params));
}
BENCHMARK(SelectByKey);

void UpdateByKey(benchmark::State& state) {
  auto& session = *SharedStore().session;
  int64_t n = 0;
  for (auto _ : state) {
    // Counting up makes each update in a run write a value other than the last.
    std::vector<emu::Param> params{{"@P1", {emu::SqlType::Int}, ++n}};
    benchmark::DoNotOptimize(session.Execute("update T_ROOM set F_SORT = @P1 where F_ID = 'R4242'", params));
  }
}
BENCHMARK(UpdateByKey);

void SelectAllRows(benchmark::State& state) {
  auto& session = *SharedStore().session;
  for (auto _ : state) benchmark::DoNotOptimize(session.Execute("SELECT * FROM T_ROOM"));
  // Must match the 100 batches of 1000 rows in Store, or the rows per second come out wrong.
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(SelectAllRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
