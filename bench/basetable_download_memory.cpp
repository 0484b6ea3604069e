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
#include <fstream>
#include <string>

#include "basetable_bench_table.h"
#include "bench_measure.h"
#include "central_server.h"
#include "config/settings.h"
#include "rpc/rpc_conn.h"
#include "store/single_value.h"
#include "support/child_process.h"
#include "support/emulator_process.h"
#include "support/test_certs.h"
#include "sync/base_table_to_local.h"

namespace {

constexpr const char* kDownloadRole = "--download";
constexpr int kStaleRows = 10;

// The peak resident set of this program image. Not getrusage's maxrss: Linux carries that over
// from the forked copy of the parent, whose filled central store would hide the download.
long PeakKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// The child: one full download of T_BENCH, then "download: PEAK_BEFORE PEAK_AFTER SECONDS" in KiB.
int Download(const std::string& connectionString, int centralPort) {
  orvik::Database db;
  if (auto opened = db.Open(connectionString); !opened) {
    std::fprintf(stderr, "%s\n", opened.error().message.c_str());
    return 1;
  }
  orvik::Config.SyncConfig.Server = "127.0.0.1:" + std::to_string(centralPort);
  orvik::Config.Key.Pem = orvik::test::GetTestCerts().ca;
  if (!orvik::InitRPC()) return 1;
  auto client = std::make_shared<orvik::SynBaseTableClient>(orvik::RPCConn.load());
  // An agent downloads over a channel that is up already: its set-up is no cost of the download.
  if (!client->GetNeedSyncTables(syn::base::table::CurVersionMsg{})) return 1;

  const long before = PeakKiB();
  const auto start = std::chrono::steady_clock::now();
  orvik::SyncAllBaseTableToLocal(db, client);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("download: %ld %ld %.1f\n", before, PeakKiB(), seconds);
  std::fflush(stdout);
  return 0;
}

nlohmann::ordered_json CentralRow(int i) {
  return {{"F_ID", fmt::format("B{:07}", i)},
          {"F_NAME", fmt::format("房间{}", i)},
          {"F_SHOPID", "S001"},
          {"F_PRICE", 128.5},
          {"F_RATE", 0.25},
          {"F_SORT", i % 100},
          {"F_ISUSE", true},
          {"F_OPENTIME", "09:30:00"},
          {"F_ADDDATE", "2024-03-01 08:00:00"},
          {"F_REMARK", "备注"},
          {"F_C1", i},
          {"F_C2", i * 2},
          {"F_C3", i * 3},
          {"F_C4", 12.34},
          {"F_C5", 1.5},
          {"F_C6", "text"},
          {"F_C7", "文字"},
          {"F_C8", "2024-03-01 08:00:00"},
          {"F_C9", 7},
          {"F_C10", "x"}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == kDownloadRole) return Download(argv[2], std::stoi(argv[3]));
  const bool large = argc == 2 && std::string(argv[1]) == "--large";
  if (argc > 1 && !large) {
    std::fprintf(stderr, "usage: basetable_download_memory_bench [--large]\n");
    return 2;
  }
  const int rows = large ? 1'000'000 : 100'000;
  const long goalMiB = large ? 128 : 32;

  orvik::test::EmulatorProcess::Options options;
  options.initSql = std::string(orvik::bench::kBenchTable) +
                    "\nCREATE TABLE T_SYN_BASETABLE (F_TABLENAME varchar(50) NOT NULL PRIMARY KEY, F_SHOPID varchar(20), "
                    "F_LASTDATETIME datetime, F_PRIORITY int, F_REMARK nvarchar(200), F_UPDATEINDEX int, "
                    "F_ISFILTERSHOPID int, SYS_CHANGE_VERSION bigint, Key_Col_Name varchar(50), Key_Col_Type varchar(20), "
                    "F_ISGO int, F_FKColName varchar(50))\n"
                    "INSERT INTO T_SYN_BASETABLE (F_TABLENAME, SYS_CHANGE_VERSION, Key_Col_Name, Key_Col_Type, F_ISGO) "
                    "VALUES ('T_BENCH', -1, 'F_ID', 'string', 1)";
  orvik::test::EmulatorProcess emulator(options);
  orvik::Database db;
  if (!db.Open(emulator.ConnectionString())) return 1;
  orvik::bench::FillBenchTable(db, rows + kStaleRows);  // the last rows are not on the server

  orvik::central::CentralOptions central;
  central.certFile = orvik::test::GetTestCerts().syncCert;
  central.keyFile = orvik::test::GetTestCerts().syncKey;
  auto server = orvik::central::CentralServer::Start(central);
  if (!server) return 1;
  for (int i = 0; i < rows; ++i) {
    if (!(*server)->Store().Tables().PutRow("T_BENCH", fmt::format("B{:07}", i), CentralRow(i))) return 1;
  }

  orvik::test::ChildProcess download(std::filesystem::read_symlink("/proc/self/exe"),
                                        {kDownloadRole, emulator.ConnectionString(), std::to_string((*server)->Port())});
  const auto line = download.WaitForLine("download: ", std::chrono::seconds(large ? 7200 : 1800));
  long before = 0, after = 0;
  double seconds = 0;
  if (!line || std::sscanf(line->c_str(), "download: %ld %ld %lf", &before, &after, &seconds) != 3) {
    std::fprintf(stderr, "the download did not finish:\n%s\n", download.Stderr().c_str());
    return 1;
  }
  const int64_t local = orvik::QueryInt64OrZero(db, "select count(*) from T_BENCH").value_or(-1);
  const int64_t version =
      orvik::QueryInt64OrZero(db, "select SYS_CHANGE_VERSION from T_SYN_BASETABLE where F_TABLENAME = 'T_BENCH'")
          .value_or(-1);
  std::printf("rows downloaded: %d in %.1f s (%.0f rows/s); local rows after: %lld, catalogue version %lld\n"
              "peak resident set of the downloading process before: %ld KiB, after: %ld KiB\n",
              rows, seconds, rows / seconds, static_cast<long long>(local), static_cast<long long>(version), before,
              after);
  if (local != rows || version <= 0) {
    std::fprintf(stderr, "the download did not replace the table\n");
    return 1;
  }
  const double extraMiB = double(after - before) / 1024.0;
  return orvik::bench::Outcome(fmt::format("+{:.1f} MiB for {} rows (peak resident set)", extraMiB, rows),
                               fmt::format("<= {} MiB", goalMiB), extraMiB <= double(goalMiB));
}
