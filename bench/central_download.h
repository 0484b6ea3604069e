#pragma once
// What the download benchmarks share: T_BENCH and its catalogue row in the shop, the same rows on
// the central reference server, and the download itself run in a child process of its own (the
// benchmark's program again), so that its memory and CPU time are the agent's alone, not the
// central server's nor the emulator's.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "basetable_bench_table.h"
#include "bench_measure.h"
#include "central_server.h"
#include "config/settings.h"
#include "rpc/rpc_conn.h"
#include "store/single_value.h"
#include "support/child_process.h"
#include "support/test_certs.h"
#include "sync/base_table_to_local.h"

namespace orvik::bench {

inline constexpr const char* kDownloadRole = "--download";

// T_BENCH with a catalogue row that asks for a full copy.
inline std::string DownloadShopSql() {
  return std::string(kBenchTable) +
         "\nCREATE TABLE T_SYN_BASETABLE (F_TABLENAME varchar(50) NOT NULL PRIMARY KEY, F_SHOPID varchar(20), "
         "F_LASTDATETIME datetime, F_PRIORITY int, F_REMARK nvarchar(200), F_UPDATEINDEX int, "
         "F_ISFILTERSHOPID int, SYS_CHANGE_VERSION bigint, Key_Col_Name varchar(50), Key_Col_Type varchar(20), "
         "F_ISGO int, F_FKColName varchar(50))\n"
         "INSERT INTO T_SYN_BASETABLE (F_TABLENAME, SYS_CHANGE_VERSION, Key_Col_Name, Key_Col_Type, F_ISGO) "
         "VALUES ('T_BENCH', -1, 'F_ID', 'string', 1)";
}

inline nlohmann::ordered_json CentralRow(int i) {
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

// The central reference server on `host` with `rows` rows of T_BENCH; nothing when it fails.
inline std::unique_ptr<central::CentralServer> StartCentralWithRows(int rows, const std::string& host = "127.0.0.1") {
  central::CentralOptions options;
  options.host = host;
  options.certFile = test::GetTestCerts().syncCert;
  options.keyFile = test::GetTestCerts().syncKey;
  auto server = central::CentralServer::Start(options);
  if (!server) return nullptr;
  for (int i = 0; i < rows; ++i) {
    if (!(*server)->Store().Tables().PutRow("T_BENCH", fmt::format("B{:07}", i), CentralRow(i))) return nullptr;
  }
  return std::move(*server);
}

// The peak resident set of this program image. Not getrusage's maxrss: Linux carries that over
// from the forked copy of the parent, whose filled central store would hide the download.
inline long PeakKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

struct DownloadFigures {
  long peakBeforeKiB = 0, peakAfterKiB = 0;
  double seconds = 0, cpuSeconds = 0;
};

// The child's line: "download: PEAK_BEFORE PEAK_AFTER SECONDS CPU_SECONDS".
inline bool ParseDownloadLine(const std::string& line, DownloadFigures& figures) {
  return std::sscanf(line.c_str(), "download: %ld %ld %lf %lf", &figures.peakBeforeKiB, &figures.peakAfterKiB,
                     &figures.seconds, &figures.cpuSeconds) == 4;
}

// One full download in a child process (this program again, in the role of kDownloadRole);
// false when it did not finish.
inline bool DownloadInChild(const std::string& connectionString, const std::string& centralAddress,
                            DownloadFigures& figures) {
  test::ChildProcess child(std::filesystem::read_symlink("/proc/self/exe"),
                           {kDownloadRole, connectionString, centralAddress});
  const auto line = child.WaitForLine("download: ", std::chrono::seconds(1800));
  if (line && ParseDownloadLine(*line, figures)) return true;
  std::fprintf(stderr, "the download did not finish:\n%s\n", child.Stderr().c_str());
  return false;
}

// The child: one full download of T_BENCH from the central server at `centralAddress`, then its
// figures on one line.
inline int RunDownload(const std::string& connectionString, const std::string& centralAddress) {
  Database db;
  if (auto opened = db.Open(connectionString); !opened) {
    std::fprintf(stderr, "%s\n", opened.error().message.c_str());
    return 1;
  }
  Config.SyncConfig.Server = centralAddress;
  Config.Key.Pem = test::GetTestCerts().ca;
  if (!InitRPC()) return 1;
  auto client = std::make_shared<SynBaseTableClient>(RPCConn.load());
  // An agent downloads over a channel that is up already: its set-up is no cost of the download.
  if (!client->GetNeedSyncTables(syn::base::table::CurVersionMsg{})) return 1;

  const long before = PeakKiB();
  const double cpuStart = CpuSeconds(getpid());
  const auto start = std::chrono::steady_clock::now();
  SyncAllBaseTableToLocal(db, client);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = PeakKiB();
  const double cpu = CpuSeconds(getpid()) - cpuStart;
  // Only a complete stream stores the version: a download that failed part-way is no measure,
  // and its figures would pass for a fast one.
  auto version = QueryInt64OrZero(db, "select SYS_CHANGE_VERSION from T_SYN_BASETABLE where F_TABLENAME = 'T_BENCH'");
  if (!version || *version == -1) {
    std::fprintf(stderr, "the download of T_BENCH did not complete: %s\n",
                 version ? "its version was not stored" : version.error().message.c_str());
    return 1;
  }
  std::printf("download: %ld %ld %.3f %.3f\n", before, peak, seconds, cpu);
  std::fflush(stdout);
  return 0;
}

}  // namespace orvik::bench
