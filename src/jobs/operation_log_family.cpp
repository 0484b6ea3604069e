/*
 * Starts the operation-log family: it greets the server, makes a first counter exchange and then
 * registers the periodic job. Each run uploads the log and exchanges the counters again, starting
 * from the list that the previous exchange left in AutoIds. The start-up code and the job's
 * callbacks share one OperationLogClients object, which hands out clients matching the channel
 * currently in RPCConn.
 */
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/process_values.h"
#include "jobs/duration_text.h"
#include "jobs/job_families.h"
#include "jobs/operation_log_job.h"
#include "jobs/register_job.h"
#include "log/logger.h"
#include "rpc/auto_id_client.h"
#include "rpc/rpc_conn.h"
#include "rpc/update_log_client.h"
#include "store/auto_id.h"
#include "store/database.h"
#include "sync/sync_auto_id.h"
#include "sync/sync_logs.h"

namespace orvik {

namespace {

constexpr auto kGreetingDeadline = std::chrono::seconds(3);
constexpr const char* kGreetingName = "启动同步";

// The counters as they were after the last exchange; read and replaced only by this family.
std::atomic<std::shared_ptr<const std::vector<SQLAutoID>>> AutoIds{std::make_shared<const std::vector<SQLAutoID>>()};

// The family's own clients. They follow the channel: once the bills job has re-opened it, the
// next run builds new clients over the new channel, so the log upload does not stay on a
// closed channel until the next start.
class OperationLogClients {
 public:
  // Returns shared ownership, so a hung run can go on using its old client while a newer run gets
  // a new one.
  std::shared_ptr<UpdateLogClient> UpdateLog() {
    std::lock_guard lock(mutex_);
    FollowChannel();
    return updateLog_;
  }
  std::shared_ptr<AutoIdClient> AutoId() {
    std::lock_guard lock(mutex_);
    FollowChannel();
    return autoId_;
  }
  // For the escalation: replaces the auto-id client even when the channel is unchanged, and leaves
  // the log client alone in that case.
  void RenewAutoId() {
    std::lock_guard lock(mutex_);
    FollowChannel();
    autoId_ = std::make_shared<AutoIdClient>(channel_);
  }

 private:
  // The caller must hold mutex_. channel_ starts as null, so the first call builds both clients,
  // provided that RPCConn already holds a channel; with none there, both would stay null.
  void FollowChannel() {
    auto current = RPCConn.load();
    if (current == channel_) return;
    channel_ = std::move(current);
    updateLog_ = std::make_shared<UpdateLogClient>(channel_);
    autoId_ = std::make_shared<AutoIdClient>(channel_);
  }

  std::mutex mutex_;
  std::shared_ptr<RpcChannel> channel_;
  std::shared_ptr<UpdateLogClient> updateLog_;
  std::shared_ptr<AutoIdClient> autoId_;
};

void ExchangeCounters(OperationLogClients& clients) {
  auto remembered = AutoIds.load();
  // The pointer returned by AutoId() lives until the whole statement ends, so a RenewAutoId during
  // the exchange cannot destroy the client in use.
  AutoIds.store(std::make_shared<const std::vector<SQLAutoID>>(SyncAutoID(*remembered, Db, CurShopID, *clients.AutoId())));
}

void RunOperationLogJob(OperationLogClients& clients, const RunToken& token) {
  SyncLogs(Db, *clients.UpdateLog(), token);
  ExchangeCounters(clients);
  if (AutoIds.load()->empty()) {
    Logger.Error(std::string("autoId表没有任何数据，可能是店号配置错误，当前配置店号：") + CurShopID);
  }
}

}  // namespace

void SyncLogFirstRunAndAddTask(bool isDebug) {
  const auto start = std::chrono::steady_clock::now();
  auto clients = std::make_shared<OperationLogClients>();

  updatelog::LogRequest greeting;
  greeting.set_name(kGreetingName);
  auto reply = clients->UpdateLog()->Hello(greeting, kGreetingDeadline);
  // Fatal ends the process, which is why the reply can be read below without another check.
  if (!reply) Logger.Fatal("启动同步超时或失败: " + reply.error().message);
  SetClientShortName(reply->message());

  // Done before the job is registered, so no tick can overlap this exchange, and the first tick
  // starts from its result instead of the empty initial list.
  ExchangeCounters(*clients);

  // Both callbacks share ownership of the clients, and the registered function below shares
  // ownership of the job, because ticks come long after this function has returned.
  std::shared_ptr<GuardedJob> job = MakeOperationLogJob([clients] { clients->RenewAutoId(); },
                                                        [clients](const RunToken& token) {
                                                          RunOperationLogJob(*clients, token);
                                                        });
  RegisterJob(kOperationLogSchedule, isDebug, [job] { job->Tick(); });
  Logger.Info("----------日志定时任务已开启 耗时:" + FormatDuration(std::chrono::steady_clock::now() - start));
}

}  // namespace orvik
