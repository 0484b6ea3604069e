/*
 * Builds the guarded bills job: a busy tick only logs its count and the channel state, while an
 * escalating tick sends an alert, re-opens the channel and replaces the shared base-table client
 * before the caller's run starts.
 */
#include "jobs/bills_job.h"

#include <fmt/format.h>

#include "config/settings.h"
#include "core/process_values.h"
#include "log/logger.h"
#include "net/send_alert.h"
#include "rpc/rpc_conn.h"

namespace orvik {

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
                SendAlert(Config.Deployment.AlertChatID,
                          fmt::format("连续{}次重试同步帐单，租户：{} 分店:{} 状态：{}", count, TenantLabel(), CurShopID,
                                      RPCConnState()));
                ResetRPC();
                // Comes after the reset, so that the client is built over the channel RPCConn
                // holds now and not over the one the hung run used.
                SyncBaseTablePb.store(std::make_shared<SynBaseTableClient>(RPCConn.load()));
              },
          .run = std::move(run)});
}

}  // namespace orvik
