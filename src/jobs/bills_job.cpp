#include "jobs/bills_job.h"

#include <fmt/format.h>

#include "core/process_values.h"
#include "jobs/register_job.h"
#include "log/logger.h"
#include "net/send_alert.h"
#include "rpc/rpc_conn.h"
#include "store/database.h"
#include "sync/checkout_upload.h"
#include "sync/receive_upload.h"

namespace orvik {

namespace {

void LogIfFailed(const Result<void>& outcome) {
  if (!outcome) Logger.Error(outcome.error().message);
}

// Each call takes the client as it is then (an escalation may replace it between two calls)
// and holds it to the end of the call.
void RunBillsUpload(const RunToken& token) {
  LogIfFailed(SyncCheckOutToServer(Db, *SyncBaseTablePb.load(), token));
  LogIfFailed(SyncReceiveToServer(Db, *SyncBaseTablePb.load(), token));
}

}  // namespace

std::unique_ptr<GuardedJob> MakeBillsJob(std::function<void(const RunToken&)> run) {
  return std::make_unique<GuardedJob>(
      kBillsBusyTicksTolerated,
      GuardedJob::Actions{
          .busy =
              [](int count) {
                Logger.Info(fmt::format("上次同步结账信息任务未完成，退出！{} 状态：{}", count, RPCConnState()));
              },
          .escalate =
              [](int count) {
                // The state the alert names is the one of the hung channel, before the reset.
                SendAlert(fmt::format("连续{}次重试同步帐单，租户：{} 分店:{} 状态：{}", count, TenantLabel(),
                                      CurShopID, RPCConnState()));
                ResetRPC();
                SyncBaseTablePb.store(std::make_shared<SynBaseTableClient>(RPCConn.load()));
              },
          .run = std::move(run)});
}

void AddBillsJob(bool isDebug) {
  std::shared_ptr<GuardedJob> bills = MakeBillsJob(RunBillsUpload);
  RegisterJob(kBillsSchedule, isDebug, [bills] { bills->Tick(); });
}

}  // namespace orvik
