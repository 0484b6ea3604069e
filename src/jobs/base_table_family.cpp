#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/process_values.h"
#include "jobs/base_table_job.h"
#include "jobs/bills_job.h"
#include "jobs/duration_text.h"
#include "jobs/job_families.h"
#include "jobs/register_job.h"
#include "log/logger.h"
#include "net/send_alert.h"
#include "rpc/rpc_conn.h"
#include "store/database.h"
#include "sync/base_table_to_local.h"
#include "sync/base_table_to_server.h"
#include "sync/check_worker_para.h"

namespace orvik {

namespace {

// Each call takes the client as it is then (the bills job may replace it between two calls) and
// holds it to the end of the call.
std::shared_ptr<SynBaseTableClient> Client() { return SyncBaseTablePb.load(); }

void LogIfFailed(const Result<void>& outcome) {
  if (!outcome) Logger.Error(outcome.error().message);
}

void AlertIfFailed(const Result<void>& outcome, const char* textFormat) {
  if (!outcome) {
    SendAlert(fmt::format(fmt::runtime(textFormat), TenantLabel(), CurShopID, outcome.error().message));
  }
}

// The two directions are independent: a failure towards the local side is logged and the upload
// still runs.
void RunIncrementalPass() {
  LogIfFailed(SyncNeedTablesToLocal(Db, Client()));
  LogIfFailed(SyncToServer(Db, false, Client()));
}

void RunCheckPass() {
  AlertIfFailed(SyncCheckBaseTableToLocal(Db, Client()), "检测到服务端同步数据到本地有错误，租户：{} 分店:{} 错误：{}");
  AlertIfFailed(SyncCheckToServer(Db, Client()), "检测到同步数据到服务端有错误，租户：{} 分店:{} 错误：{}");
}

}  // namespace

void BaseTableFirstRunAndAddTask(bool isDebug) {
  const auto start = std::chrono::steady_clock::now();
  // Each procedure reports its own failures.
  SyncAllBaseTableToLocal(Db, Client());
  (void)SyncCheckBaseTableToLocal(Db, Client());
  (void)SyncToServer(Db, true, Client());
  (void)SyncCheckToServer(Db, Client());
  SyncFirstTableToLocal(Db, Client());
  CheckWorkerPara(Db, CurShopID, *Client());

  auto baseTables = std::make_shared<BaseTableJob>(BaseTableJob::Passes{RunIncrementalPass, RunCheckPass});
  RegisterJob(kBaseTableSchedule, isDebug, [baseTables] { baseTables->Tick(); });
  AddBillsJob(isDebug);
  Logger.Info("----------同步定时任务已开启 耗时:" + FormatDuration(std::chrono::steady_clock::now() - start));
}

}  // namespace orvik
