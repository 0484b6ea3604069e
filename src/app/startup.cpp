#include "app/startup.h"

#include <fmt/format.h>

#include <chrono>
#include <iostream>

#include "app/command_line.h"
#include "app/local_http.h"
#include "app/shop_check.h"
#include "app/start_update_decision.h"
#include "config/settings.h"
#include "core/process_values.h"
#include "jobs/job_families.h"
#include "jobs/job_scheduler.h"
#include "log/logger.h"
#include "migrate/initialization.h"
#include "migrate/migrate_server.h"
#include "rpc/rpc_conn.h"
#include "store/clear_local_checkout.h"
#include "store/init_db.h"
#include "update/replace_executable.h"
#include "update/self_update.h"
#include "util/detached_task.h"

namespace orvik {

namespace {

constexpr const char* kAlreadyRunning = "程序已经在本机运行，请勿重复运行！";
// An alert gives up after 15 seconds; the wait before the update hand-over allows for that.
constexpr std::chrono::seconds kLastAlertsWait{20};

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

  InitLogger(isDebug);
  Logger.Info(std::string("==========客户端版本号：") + Version);

  if (auto opened = InitDB("./config.json", "../System.ini"); !opened) {
    Logger.Fatal("连接不到本地数据库服务器: " + opened.error().message);
  }
  ClearLogsBeforeDay();

  // The port is taken before anything writes to the database or calls the central server,
  // so a second instance stops here instead of running its start-up against the same shop.
  LocalHttpServer http(MigrateServer);
  if (auto bound = http.Bind(Config.SyncConfig.HTTPPort); !bound) {
    Logger.Fatal(kAlreadyRunning + bound.error().message);
  }

  const ShopIdentity identity = checkConfig();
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
  for (auto* startTask : {SyncLogFirstRunAndAddTask, BaseTableFirstRunAndAddTask, UpdateFirstCheckAndAddTask,
                          ExecClientTask}) {
    RunDetached([startTask, debug = isDebug] { startTask(debug); });
  }
  TaskCorn->Start();

  Logger.Info(fmt::format("        ----------HTTP服务已启动 端口:{}", Config.SyncConfig.HTTPPort));
  auto served = http.Serve();
  Logger.Fatal(kAlreadyRunning + (served ? std::string() : served.error().message));
}

}  // namespace orvik
