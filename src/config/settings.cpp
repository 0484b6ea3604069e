/*
 * Holds the shared settings object and the fallbacks for the database and the endpoints. Both
 * fallbacks draw on the Deployment group, so that group has to be filled before they are called.
 */
#include "config/settings.h"

#include "log/logger.h"

namespace orvik {

Settings Config;

void loadDefaultDbConfig(Settings& config) {
  Logger.Info("加载默认数据库配置");
  config.DbConfig.User = kDefaultDbUser;
  config.DbConfig.Password = config.Deployment.DefaultPassword;
  config.DbConfig.DbName = "KPLNSDBLocal";
  config.DbConfig.Port = 1433;
  config.DbConfig.Server = "127.0.0.1";
}

void loadDefaultSyncConfig(Settings& config) {
  Logger.Info("加载默认服务端配置");
  config.SyncConfig.HTTPPort = kDefaultHTTPPort;
  config.SyncConfig.Server = config.Deployment.CentralServer;
  config.Key.Key.clear();
  config.Key.Pem = kDefaultPem;
}

}  // namespace orvik
