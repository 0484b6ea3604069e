// The shop database pool against the SQL Server emulator: statements per second from one and
// from five threads, and what taking a pooled connection costs next to opening one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "store/database.h"
#include "store/odbc_connection.h"
#include "support/emulator_process.h"

namespace {

orvik::test::EmulatorProcess* emulator = nullptr;
orvik::Database* pool = nullptr;

void PooledStatements(benchmark::State& state) {
  for (auto _ : state) {
    auto rows = pool->QueryRows("select 1");
    if (!rows) state.SkipWithError(rows.error().message.c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PooledStatements)->Threads(1)->Threads(5)->UseRealTime();

// The same statement on a connection held outside the pool: the difference to the pooled
// figure from one thread is the cost of taking and returning a pooled connection.
void HeldConnectionStatements(benchmark::State& state) {
  auto connection = orvik::OdbcConnection::Open(emulator->ConnectionString());
  if (!connection) {
    state.SkipWithError(connection.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    auto done = (*connection)->Query("select 1", {}, [](const auto&, const auto&) { return true; });
    if (!done) state.SkipWithError(done.error().message.c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HeldConnectionStatements)->UseRealTime();

// Opening (login included) and closing a connection, which the pool spares most statements.
void OpenConnection(benchmark::State& state) {
  for (auto _ : state) {
    auto connection = orvik::OdbcConnection::Open(emulator->ConnectionString());
    if (!connection) state.SkipWithError(connection.error().message.c_str());
  }
}
BENCHMARK(OpenConnection)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  emulator = new orvik::test::EmulatorProcess();
  pool = new orvik::Database();
  if (auto opened = pool->Open(emulator->ConnectionString()); !opened) {
    std::fprintf(stderr, "cannot open the pool: %s\n", opened.error().message.c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  delete pool;
  delete emulator;
  return 0;
}
