#include "jobs/base_table_job.h"

#include <fmt/format.h>

#include "core/process_values.h"
#include "log/logger.h"
#include "net/send_alert.h"
#include "rpc/rpc_conn.h"

namespace orvik {

BaseTableJob::BaseTableJob(Passes passes, std::chrono::milliseconds stallLimit)
    : passes_(std::move(passes)),
      job_(kBaseTableBusyTicksTolerated,
           {.busy =
                [](int count) {
                  Logger.Info(fmt::format("上次同步基础信息任务未完成，退出！{} 状态：{}", count, RPCConnState()));
                },
            .escalate =
                [](int count) {
                  SendAlert(fmt::format("连续{}次重试同步基础信息，租户：{} 分店:{} 状态：{}", count, TenantLabel(),
                                        CurShopID, RPCConnState()));
                },
            .run = [this](const RunToken&) { Run(); }},
           stallLimit) {}

void BaseTableJob::Tick() {
  // Counted before the guard is asked, so ticks that find the job busy also bring the check pass
  // nearer.
  syncCheckTimes_.fetch_add(1);
  job_.Tick();
}

void BaseTableJob::Run() {
  if (syncCheckTimes_.load() <= kTicksBetweenCheckPasses) {
    passes_.incremental();
    return;
  }
  // Reset before the check pass starts, so ticks arriving during it count towards the next one.
  syncCheckTimes_.store(0);
  passes_.check();
}

}  // namespace orvik
