#include "app/startup.h"

#include <fmt/format.h>

#include <iostream>

#include "app/command_line.h"
#include "app/local_http.h"
#include "app/process_values.h"
#include "app/shop_check.h"
#include "config/settings.h"
#include "log/logger.h"
#include "store/init_db.h"

namespace orvik {

namespace {

constexpr const char* kAlreadyRunning = "程序已经在本机运行，请勿重复运行！";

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
  LocalHttpServer http;
  if (auto bound = http.Bind(Config.SyncConfig.HTTPPort); !bound) {
    Logger.Fatal(kAlreadyRunning + bound.error().message);
  }

  checkConfig();
  Logger.Info(fmt::format("==========租户：{}  店号：{}==========", CurTenantCode, CurShopID));

  Logger.Info(fmt::format("        ----------HTTP服务已启动 端口:{}", Config.SyncConfig.HTTPPort));
  auto served = http.Serve();
  Logger.Fatal(kAlreadyRunning + (served ? std::string() : served.error().message));
}

}  // namespace orvik
