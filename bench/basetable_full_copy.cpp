// A full copy of 100,000 rows from the central reference server into the shop, as the base-table
// job does it (the shop holds every row already plus a few the server lacks), against a bare
// batched client of the same emulator applying the same statements (bare_batched_apply.h). The
// goal is on the CPU time of the downloading process and the emulator together, the median of
// three rounds; wall-clock figures are printed beside it. With --round-trips it counts instead the
// requests the emulator receives during one full copy (its trace: batches, RPCs, transaction
// requests and cancels), per row applied.
//
//   basetable_full_copy_bench [--round-trips]
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bare_batched_apply.h"
#include "central_download.h"
#include "support/emulator_process.h"

namespace {

constexpr int kRows = 100'000;
constexpr int kStaleRows = 10;
constexpr int kRounds = 3;
constexpr double kRatioGoal = 1.25;
constexpr double kRoundTripGoal = 0.03;

using orvik::bench::Cost;

class FullCopy {
 public:
  FullCopy() : emulator_(Options()) {}

  bool Prepare() {
    if (!db_.Open(emulator_.ConnectionString())) return false;
    orvik::bench::FillBenchTable(db_, kRows + kStaleRows);  // the last rows are not on the server
    central_ = orvik::bench::StartCentralWithRows(kRows);
    return central_ != nullptr;
  }

  // The statements the server streams, for the bare client.
  std::vector<orvik::BaseSqlMsg> ServerStatements() {
    orvik::Config.SyncConfig.Server = CentralAddress();
    orvik::Config.Key.Pem = orvik::test::GetTestCerts().ca;
    std::vector<orvik::BaseSqlMsg> messages;
    if (!orvik::InitRPC()) return messages;
    orvik::SynBaseTableClient client(orvik::RPCConn.load());
    orvik::UpdateTableMsg table;
    table.set_tablename("T_BENCH");
    table.set_keycolname("F_ID");
    table.set_keycoltype("string");
    table.set_curverion(-1);
    auto stream = client.SyncToClient(table);
    for (orvik::BaseSqlMsg message; stream.Read(&message);) messages.push_back(std::move(message));
    if (!stream.Finish()) messages.clear();
    return messages;
  }

  // One full copy in a child process: its CPU time with the emulator's, and the emulator's
  // requests meanwhile.
  bool Download(Cost& cost, size_t& requests) {
    if (!db_.Exec("update T_SYN_BASETABLE set SYS_CHANGE_VERSION = -1 where F_TABLENAME = 'T_BENCH'")) return false;
    const size_t tracedBefore = emulator_.TraceLines().size();
    const double emulatorBefore = orvik::bench::CpuSeconds(emulator_.Pid());
    orvik::bench::DownloadFigures figures;
    if (!orvik::bench::DownloadInChild(emulator_.ConnectionString(), CentralAddress(), figures)) return false;
    cost = {figures.seconds, figures.cpuSeconds + orvik::bench::CpuSeconds(emulator_.Pid()) - emulatorBefore};
    requests = emulator_.TraceLines().size() - tracedBefore;
    return true;
  }

  pid_t EmulatorPid() const { return emulator_.Pid(); }
  const std::string ConnectionString() const { return emulator_.ConnectionString(); }

 private:
  static orvik::test::EmulatorProcess::Options Options() {
    orvik::test::EmulatorProcess::Options options;
    options.initSql = orvik::bench::DownloadShopSql();
    return options;
  }
  std::string CentralAddress() const { return "127.0.0.1:" + std::to_string(central_->Port()); }

  orvik::test::EmulatorProcess emulator_;
  orvik::Database db_;
  std::unique_ptr<orvik::central::CentralServer> central_;
};

int CountRoundTrips(FullCopy& copy) {
  Cost cost;
  size_t requests = 0;
  if (!copy.Download(cost, requests)) return 1;
  const double perRow = double(requests) / kRows;
  std::printf("requests to the database during a %d-row full copy: %zu in %.1f s\n", kRows, requests, cost.wall);
  return orvik::bench::Outcome(fmt::format("{:.4f} round trips per row ({} requests)", perRow, requests),
                               fmt::format("<= {:.2f}", kRoundTripGoal), perRow <= kRoundTripGoal);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == orvik::bench::kDownloadRole) {
    return orvik::bench::RunDownload(argv[2], argv[3]);
  }
  const bool roundTrips = argc == 2 && std::string(argv[1]) == "--round-trips";
  if (argc > 1 && !roundTrips) {
    std::fprintf(stderr, "usage: basetable_full_copy_bench [--round-trips]\n");
    return 2;
  }
  FullCopy copy;
  if (!copy.Prepare()) return 1;
  if (roundTrips) return CountRoundTrips(copy);

  const std::vector<orvik::BaseSqlMsg> statements = copy.ServerStatements();
  if (statements.size() != kRows) {
    std::fprintf(stderr, "the server sent %zu rows\n", statements.size());
    return 1;
  }
  auto bare = orvik::OdbcConnection::Open(copy.ConnectionString());
  if (!bare) return 1;
  orvik::bench::RatioRounds rounds;
  for (int round = 0; round < kRounds; ++round) {
    const Cost baseline =
        orvik::bench::Measure(copy.EmulatorPid(), [&] { return orvik::bench::BareBatchedApply(**bare, statements); });
    Cost agent;
    size_t requests = 0;
    if (!copy.Download(agent, requests)) return 1;
    rounds.Add(fmt::format("bare batched client, {} rows", kRows), baseline, "full copy", agent);
  }
  return rounds.Outcome(kRatioGoal);
}
