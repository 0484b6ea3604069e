// Peak memory of a full download of 100,000 rows from the central reference server into the
// shop database, as the base-table job does it. Prints the resident set before and after.
#include <sys/resource.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>

#include "basetable_bench_table.h"
#include "central_server.h"
#include "config/settings.h"
#include "core/process_values.h"
#include "rpc/rpc_conn.h"
#include "store/single_value.h"
#include "support/emulator_process.h"
#include "support/test_certs.h"
#include "sync/base_table_to_local.h"

namespace {

constexpr int kRows = 100'000;

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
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

  orvik::central::CentralOptions central;
  central.certFile = orvik::test::GetTestCerts().syncCert;
  central.keyFile = orvik::test::GetTestCerts().syncKey;
  auto server = orvik::central::CentralServer::Start(central);
  if (!server) return 1;
  for (int i = 0; i < kRows; ++i) {
    nlohmann::ordered_json row{{"F_ID", fmt::format("B{:07}", i)}, {"F_NAME", fmt::format("房间{}", i)},
                               {"F_SHOPID", "S001"},  {"F_PRICE", 128.5},
                               {"F_RATE", 0.25},      {"F_SORT", i % 100},
                               {"F_ISUSE", true},     {"F_OPENTIME", "09:30:00"},
                               {"F_ADDDATE", "2024-03-01 08:00:00"}, {"F_REMARK", "备注"},
                               {"F_C1", i},           {"F_C2", i * 2},
                               {"F_C3", i * 3},       {"F_C4", 12.34},
                               {"F_C5", 1.5},         {"F_C6", "text"},
                               {"F_C7", "文字"},      {"F_C8", "2024-03-01 08:00:00"},
                               {"F_C9", 7},           {"F_C10", "x"}};
    if (!(*server)->Store().Tables().PutRow("T_BENCH", fmt::format("B{:07}", i), row)) return 1;
  }
  orvik::Config.SyncConfig.Server = "127.0.0.1:" + std::to_string((*server)->Port());
  orvik::Config.Key.Pem = orvik::test::GetTestCerts().ca;
  if (!orvik::InitRPC()) return 1;
  auto client = std::make_shared<orvik::SynBaseTableClient>(orvik::RPCConn.load());

  const long before = PeakKiB();
  const auto start = std::chrono::steady_clock::now();
  orvik::SyncAllBaseTableToLocal(db, client);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long after = PeakKiB();
  const int64_t rows = orvik::QueryInt64OrZero(db, "select count(*) from T_BENCH").value_or(-1);
  std::printf("rows downloaded: %lld in %.1f s\npeak resident set before: %ld KiB, after: %ld KiB (+%ld KiB)\n",
              static_cast<long long>(rows), seconds, before, after, after - before);
  return rows == kRows ? 0 : 1;
}
