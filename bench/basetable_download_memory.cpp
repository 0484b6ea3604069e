// Extra peak memory of a full download from the central reference server into the shop
// database, as the base-table job does it: 100,000 rows of a 20-column table (goal 32 MiB), or
// 1,000,000 rows with --large (goal 128 MiB). The shop's table holds every row already plus a
// few the server lacks, so the local key list is read whole, struck out and the stale rows
// deleted. The download runs in a child process of its own (this program again), so that its
// peak resident set is the agent's alone, not the central server's nor the emulator's.
//
//   basetable_download_memory_bench [--large]
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "central_download.h"
#include "store/single_value.h"
#include "support/child_process.h"
#include "support/emulator_process.h"

namespace {

constexpr int kStaleRows = 10;

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == orvik::bench::kDownloadRole) {
    return orvik::bench::RunDownload(argv[2], argv[3]);
  }
  const bool large = argc == 2 && std::string(argv[1]) == "--large";
  if (argc > 1 && !large) {
    std::fprintf(stderr, "usage: basetable_download_memory_bench [--large]\n");
    return 2;
  }
  const int rows = large ? 1'000'000 : 100'000;
  const long goalMiB = large ? 128 : 32;

  orvik::test::EmulatorProcess::Options options;
  options.initSql = orvik::bench::DownloadShopSql();
  orvik::test::EmulatorProcess emulator(options);
  orvik::Database db;
  if (!db.Open(emulator.ConnectionString())) return 1;
  orvik::bench::FillBenchTable(db, rows + kStaleRows);  // the last rows are not on the server

  auto server = orvik::bench::StartCentralWithRows(rows);
  if (!server) return 1;

  orvik::test::ChildProcess download(
      std::filesystem::read_symlink("/proc/self/exe"),
      {orvik::bench::kDownloadRole, emulator.ConnectionString(), "127.0.0.1:" + std::to_string(server->Port())});
  const auto line = download.WaitForLine("download: ", std::chrono::seconds(large ? 7200 : 1800));
  orvik::bench::DownloadFigures figures;
  if (!line || !orvik::bench::ParseDownloadLine(*line, figures)) {
    std::fprintf(stderr, "the download did not finish:\n%s\n", download.Stderr().c_str());
    return 1;
  }
  const int64_t local = orvik::QueryInt64OrZero(db, "select count(*) from T_BENCH").value_or(-1);
  const int64_t version =
      orvik::QueryInt64OrZero(db, "select SYS_CHANGE_VERSION from T_SYN_BASETABLE where F_TABLENAME = 'T_BENCH'")
          .value_or(-1);
  std::printf("rows downloaded: %d in %.1f s (%.0f rows/s); local rows after: %lld, catalogue version %lld\n"
              "peak resident set of the downloading process before: %ld KiB, after: %ld KiB\n",
              rows, figures.seconds, rows / figures.seconds, static_cast<long long>(local),
              static_cast<long long>(version), figures.peakBeforeKiB, figures.peakAfterKiB);
  if (local != rows || version <= 0) {
    std::fprintf(stderr, "the download did not replace the table\n");
    return 1;
  }
  const double extraMiB = double(figures.peakAfterKiB - figures.peakBeforeKiB) / 1024.0;
  return orvik::bench::Outcome(fmt::format("+{:.1f} MiB for {} rows (peak resident set)", extraMiB, rows),
                               fmt::format("<= {} MiB", goalMiB), extraMiB <= double(goalMiB));
}
