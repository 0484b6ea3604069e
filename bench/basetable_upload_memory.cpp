// Extra peak memory of a first full upload of a 100,000-row table (20 columns) to the central
// reference server, as the base-table job sends a table it never sent: goal 16 MiB. The upload
// runs in a child process of its own (this program again), so that its peak resident set is the
// agent's alone, not the central server's nor the emulator's; the server answers "ok" as soon as
// the stream ends.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "central_download.h"
#include "central_methods.h"
#include "support/child_process.h"
#include "support/emulator_process.h"
#include "support/scratch_folder.h"
#include "sync/base_table_to_server.h"

namespace {

constexpr const char* kUploadRole = "--upload";
constexpr int kRows = 100'000;
constexpr long kGoalMiB = 16;

// The child: one full upload of T_BENCH, then "upload: PEAK_BEFORE PEAK_AFTER SECONDS" in KiB.
int Upload(const std::string& connectionString, const std::string& centralAddress) {
  orvik::Database db;
  if (auto opened = db.Open(connectionString); !opened) {
    std::fprintf(stderr, "%s\n", opened.error().message.c_str());
    return 1;
  }
  orvik::Config.SyncConfig.Server = centralAddress;
  orvik::Config.Key.Pem = orvik::test::GetTestCerts().ca;
  if (!orvik::InitRPC()) return 1;
  auto client = std::make_shared<orvik::SynBaseTableClient>(orvik::RPCConn.load());
  if (!client->GetNeedSyncTables(syn::base::table::CurVersionMsg{})) return 1;

  orvik::UpdateTableMsg table;
  table.set_tablename("T_BENCH");
  table.set_keycolname("F_ID");
  table.set_keycoltype("string");
  table.set_curverion(-1);
  const long before = orvik::bench::PeakKiB();
  const auto start = std::chrono::steady_clock::now();
  auto sent = orvik::SyncBaseTableToServer(db, table, client);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!sent) {
    std::fprintf(stderr, "%s\n", sent.error().message.c_str());
    return 1;
  }
  std::printf("upload: %ld %ld %.1f\n", before, orvik::bench::PeakKiB(), seconds);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == kUploadRole) return Upload(argv[2], argv[3]);
  orvik::test::EmulatorProcess::Options options;
  options.initSql = orvik::bench::DownloadShopSql() +
                    "\nALTER DATABASE CURRENT SET CHANGE_TRACKING = ON (CHANGE_RETENTION = 2 DAYS, AUTO_CLEANUP = ON)"
                    "\nALTER TABLE T_BENCH ENABLE CHANGE_TRACKING WITH (TRACK_COLUMNS_UPDATED = OFF)";
  orvik::test::EmulatorProcess emulator(options);
  orvik::Database db;
  if (!db.Open(emulator.ConnectionString())) return 1;
  orvik::bench::FillBenchTable(db, kRows);
  auto server = orvik::bench::StartCentralWithRows(0);
  if (!server) return 1;
  // The server's own storing of the rows is no cost of the shop's.
  orvik::central::ScriptedReply ok;
  ok.message = "ok";
  server->Script().Set(orvik::central::method::SyncAllToServer, ok);

  // The agent keeps its note of unacknowledged uploads in its working folder.
  orvik::test::ScratchFolder folder;
  orvik::test::ChildProcess upload(std::filesystem::read_symlink("/proc/self/exe"),
                                   {kUploadRole, emulator.ConnectionString(), "127.0.0.1:" + std::to_string(server->Port())},
                                   {.workingDir = folder.path(), .extraEnv = {}});
  const auto line = upload.WaitForLine("upload: ", std::chrono::seconds(1800));
  long before = 0, after = 0;
  double seconds = 0;
  if (!line || std::sscanf(line->c_str(), "upload: %ld %ld %lf", &before, &after, &seconds) != 3) {
    std::fprintf(stderr, "the upload did not finish:\n%s\n", upload.Stderr().c_str());
    return 1;
  }
  std::printf("rows uploaded: %d in %.1f s (%.0f rows/s)\n"
              "peak resident set of the uploading process before: %ld KiB, after: %ld KiB\n",
              kRows, seconds, kRows / seconds, before, after);
  const double extraMiB = double(after - before) / 1024.0;
  return orvik::bench::Outcome(fmt::format("+{:.1f} MiB for {} rows (peak resident set)", extraMiB, kRows),
                               fmt::format("<= {} MiB", kGoalMiB), extraMiB <= double(kGoalMiB));
}
