#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/process_values.h"
#include "config/settings.h"
#include "jobs/base_table_job.h"
#include "jobs/bills_job.h"
#include "jobs/duration_text.h"
#include "jobs/job_families.h"
#include "jobs/register_job.h"
#include "log/logger.h"
#include "rpc/rpc_conn.h"
#include "store/database.h"
#include "util/send_alert.h"

namespace orvik {

namespace {

// The base-table procedures join with the base-table work: downloads, then uploads.
void SyncAllBaseTableToLocal(Database&, SynBaseTableClient&) {}
Result<void> SyncCheckBaseTableToLocal(Database&, SynBaseTableClient&) { return {}; }
void SyncFirstTableToLocal(Database&, SynBaseTableClient&) {}
Result<void> SyncNeedTablesToLocal(Database&, SynBaseTableClient&) { return {}; }
Result<void> SyncToServer(Database&, bool /*isSyncAll*/, SynBaseTableClient&) { return {}; }
Result<void> SyncCheckToServer(Database&, SynBaseTableClient&) { return {}; }
// The shop parameters and the bills upload join with their own work.
void CheckWorkerPara(Database&, const std::string& /*shopID*/, SynBaseTableClient&) {}
Result<void> SyncCheckOutToServer(Database&, SynBaseTableClient&, const RunToken&) { return {}; }
Result<void> SyncReceiveToServer(Database&, SynBaseTableClient&) { return {}; }

// Each call takes the client as it is then: the bills job may replace it between two calls.
SynBaseTableClient& Client(std::shared_ptr<SynBaseTableClient>& held) {
  held = SyncBaseTablePb.load();
  return *held;
}

void LogIfFailed(const Result<void>& outcome) {
  if (!outcome) Logger.Error(outcome.error().message);
}

void AlertIfFailed(const Result<void>& outcome, const char* textFormat) {
  if (!outcome) {
    SendAlert(Config.Deployment.AlertChatID,
              fmt::format(fmt::runtime(textFormat), TenantLabel(), CurShopID, outcome.error().message));
  }
}

void RunIncrementalPass() {
  std::shared_ptr<SynBaseTableClient> held;
  LogIfFailed(SyncNeedTablesToLocal(Db, Client(held)));
  LogIfFailed(SyncToServer(Db, false, Client(held)));
}

void RunCheckPass() {
  std::shared_ptr<SynBaseTableClient> held;
  AlertIfFailed(SyncCheckBaseTableToLocal(Db, Client(held)), "检测到服务端同步数据到本地有错误，租户：{} 分店:{} 错误：{}");
  AlertIfFailed(SyncCheckToServer(Db, Client(held)), "检测到同步数据到服务端有错误，租户：{} 分店:{} 错误：{}");
}

void RunBillsUpload(const RunToken& token) {
  std::shared_ptr<SynBaseTableClient> held;
  LogIfFailed(SyncCheckOutToServer(Db, Client(held), token));
  LogIfFailed(SyncReceiveToServer(Db, Client(held)));
}

}  // namespace

void BaseTableFirstRunAndAddTask(bool isDebug) {
  const auto start = std::chrono::steady_clock::now();
  std::shared_ptr<SynBaseTableClient> held;
  // Each procedure reports its own failures.
  SyncAllBaseTableToLocal(Db, Client(held));
  (void)SyncCheckBaseTableToLocal(Db, Client(held));
  (void)SyncToServer(Db, true, Client(held));
  (void)SyncCheckToServer(Db, Client(held));
  SyncFirstTableToLocal(Db, Client(held));
  CheckWorkerPara(Db, CurShopID, Client(held));

  auto baseTables = std::make_shared<BaseTableJob>(BaseTableJob::Passes{RunIncrementalPass, RunCheckPass});
  RegisterJob(kBaseTableSchedule, isDebug, [baseTables] { baseTables->Tick(); });
  std::shared_ptr<GuardedJob> bills = MakeBillsJob(RunBillsUpload);
  RegisterJob(kBillsSchedule, isDebug, [bills] { bills->Tick(); });
  Logger.Info("----------同步定时任务已开启 耗时:" + FormatDuration(std::chrono::steady_clock::now() - start));
}

}  // namespace orvik
