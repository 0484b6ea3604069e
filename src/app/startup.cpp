#include "app/startup.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/command_line.h"
#include "app/effective_settings.h"
#include "app/http_port.h"
#include "app/local_http.h"
#include "app/self_check.h"
#include "app/shop_check.h"
#include "app/status_page.h"
#include "app/status_report.h"
#include "app/start_update_decision.h"
#include "config/settings.h"
#include "core/process_values.h"
#include "jobs/job_families.h"
#include "jobs/job_scheduler.h"
#include "jobs/job_schedules.h"
#include "jobs/store_status_job.h"
#include "log/logger.h"
#include "migrate/initialization.h"
#include "migrate/migrate_server.h"
#include "rpc/rpc_conn.h"
#include "store/clear_local_checkout.h"
#include "store/init_db.h"
#include "update/replace_executable.h"
#include "update/self_update.h"
#include "util/detached_task.h"
#include "util/status_board.h"

namespace orvik {

namespace {

// An alert gives up after 15 seconds; the wait before the update hand-over allows for that.
constexpr std::chrono::seconds kLastAlertsWait{20};

// Serving ended after the port was taken: never a second instance, so not its text.
constexpr const char* kServingEnded = "本地HTTP服务意外停止：";

// The one orderly end, the hand-over to a self-update, closes the channel (once opened) and
// then the database. Fatal entries end the process without this.
class CloseOnReturn {
 public:
  ~CloseOnReturn() {
    if (rpcOpened) CloseRPC();
    Db.Close();
  }
  bool rpcOpened = false;
};

}  // namespace

int RunAgent(const std::string& program, const std::vector<std::string>& args) {
  auto commandLine = ParseCommandLine(args);
  if (!commandLine) {
    std::cerr << commandLine.error().message << "\n" << UsageText(program);
    return 2;
  }
  isDebug = commandLine->debug;

  if (commandLine->check) {
    InitLoggerForCheck();
    const int status = RunSelfCheck(std::cout);
    // Like every other end: no static destructors under the channel's and the pool's threads.
    std::cout.flush();
    std::_Exit(status);
  }
  InitLogger(isDebug);
  Logger.Info(std::string("==========客户端版本号：") + Version);
  StartStatusRecording();
  std::error_code noFolder;
  Logger.Info("工作目录：" + std::filesystem::current_path(noFolder).string());

  if (auto opened = InitDB("./config.json", "../System.ini"); !opened) {
    Logger.Fatal("连接不到本地数据库服务器: " + opened.error().message);
  }
  Logger.Info("生效设置", EffectiveSettings());
  ClearLogsBeforeDay();

  // The port is taken before anything writes to the database or calls the central server,
  // so a second instance stops here instead of running its start-up against the same shop.
  LocalHttpServer http(MigrateServer);
  http.Handle("/status", [](const HttpRequest& req, HttpResponse& res) {
    const PageReply page = ShowStatus(req.Param("format"));
    res.status = page.status;
    res.SetContent(page.body, page.contentType);
  });
  if (auto bound = BindHttpPort(http, Config.SyncConfig.HTTPPort); !bound) Logger.Fatal(bound.error().text);

  const ShopIdentity identity = checkConfig();
  if (!identity.UpdateVer.empty()) AgentStatus().AgentUpdateOffered(identity.UpdateVer, identity.UpdateDate);
  Logger.Info(fmt::format("==========租户：{}  店号：{}==========", CurTenantCode, CurShopID));

  // A copy that an earlier update moved aside ran until this start; it is free to go now.
  RemoveReplacedExecutables();
  CloseOnReturn closing;
  if (WantsUpdateAtStart(identity.UpdateVer, isDebug) &&
      UpdateSelf(identity.UpdateDate, identity.UpdateVer, identity.UpdateURL, identity.CheckSum)) {
    Logger.Info(fmt::format("Orvik 正在从版本：{} 升级到 版本：{} 之后将自动重启！", Version, identity.UpdateVer));
    // The update's notices are on their way to the chat: ending now would drop them.
    WaitForDetachedTasks(kLastAlertsWait);
    return 0;
  }

  Initialization(Db);
  DebugMigrate = isDebug;
  closing.rpcOpened = InitRPC().has_value();
  // Pruning is housekeeping: a failure leaves the bills for the next start.
  (void)ClearLocalCheckOut(Db, CurShopID);

  TaskCorn = std::make_unique<JobScheduler>();
  SyncBaseTablePb.store(std::make_shared<SynBaseTableClient>(RPCConn.load()));
  const std::pair<void (*)(bool), const JobSchedule&> startTasks[] = {
      {SyncLogFirstRunAndAddTask, kOperationLogSchedule},
      {BaseTableFirstRunAndAddTask, kBaseTableSchedule},
      {UpdateFirstCheckAndAddTask, kUpdateSchedule},
      {ExecClientTask, kRemoteTaskSchedule},
      {StoreStatusFirstReadAndAddTask, kStoreStatusSchedule},
  };
  for (const auto& [startTask, schedule] : startTasks) {
    RunDetached([startTask, job = std::string(schedule.job), debug = isDebug] {
      JobScope scope(job);
      startTask(debug);
    });
  }
  TaskCorn->Start();

  Logger.Info(fmt::format("        ----------HTTP服务已启动 端口:{}", Config.SyncConfig.HTTPPort));
  auto served = http.Serve();
  // Serving returns only when it cannot start (no thread, no polling): never through a client.
  Logger.Fatal(kServingEnded + (served ? std::string() : served.error().message));
}

}  // namespace orvik
