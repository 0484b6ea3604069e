// Reading the database location and login from System.ini.
#include "config/ini_file.h"
#include "config/login_mismatch.h"
#include "config/parse_db_file.h"
#include "config/settings.h"
#include "log/logger.h"
#include "util/power_des.h"

namespace orvik {

Result<void> loadIni(const std::filesystem::path& iniFile, Settings& config) {
  Result<IniFile> ini = IniFile::Load(iniFile);
  if (!ini) {
    Logger.Error("打开System.ini出错:" + ini.error().message);
    loadDefaultDbConfig(config);
    return {};
  }

  Result<DbLocation> location = parseDbFile(ini->Get("DataBase", "File"));
  if (!location) return Fail(location.error());
  DbSettings& db = config.DbConfig;
  db.DbName = location->DbName;
  db.Server = location->Server;
  db.Port = location->Port;

  const std::string& key = config.Deployment.CipherKey;
  Result<std::string> user = PowerDes::PowerDecryStr(ini->Get("DataBase", "UserName"), key);
  if (!user) {
    Logger.Error("解密用户名失败：" + user.error().message);
    db.User = kDefaultDbUser;
    return {};
  }
  Result<std::string> password = PowerDes::PowerDecryStr(ini->Get("DataBase", "Password"), key);
  if (!password) {
    Logger.Error("解密密码失败：使用默认密码" + password.error().message);
    db.Password = config.Deployment.DefaultPassword;
    return {};
  }
  const DbSettings fromConfigJson = db;
  db.User = *user;
  db.Password = *password;
  Logger.Info("数据库登录取自 System.ini", {{"用户名", db.User}});
  if (const std::string warning = LoginMismatchWarning(fromConfigJson, db); !warning.empty()) Logger.Warn(warning);
  return {};
}

}  // namespace orvik
