#include "store/init_db.h"

#include <fmt/format.h>

#include <string_view>
#include <utility>
#include <vector>

#include "config/connection_string.h"
#include "log/logger.h"
#include "util/ascii_case.h"

namespace orvik {

namespace {

constexpr int kDefaultPort = 1433;

// Brace-quoting of one attribute value. The ODBC rule doubles "}"; FreeTDS (1.3) instead takes
// everything up to the first "};" as the value, with no undoubling, so there a value must not
// hold "};" and every value is followed by ";".
Result<std::string> Braced(std::string_view attribute, const std::string& value, bool freeTds) {
  if (freeTds) {
    if (value.find("};") != std::string::npos)
      return Fail("数据库连接参数" + std::string(attribute) + "含有FreeTDS驱动无法传递的字符\"};\"");
    return "{" + value + "}";
  }
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

bool IsFreeTds(std::string_view driver) { return AsciiLower(driver).find("freetds") != std::string::npos; }

struct ServerAddress {
  std::string host;
  std::string instance;  // empty for the default instance
  int port = 0;          // 0: the driver's choice (1433, or the instance's port)
};

ServerAddress Address(const DbSettings& db, bool freeTds) {
  ServerAddress a;
  auto slash = db.Server.find('\\');
  a.host = db.Server.substr(0, slash);
  if (slash != std::string::npos) a.instance = db.Server.substr(slash + 1);
  // FreeTDS does not know the Windows shorthands for this computer.
  if (freeTds && (a.host == "." || a.host == "(local)")) a.host = "127.0.0.1";
  // A named instance usually listens on a port of its own; only a port other than the
  // default is taken as given.
  bool instanceLookup = !a.instance.empty() && db.Port == kDefaultPort;
  if (!instanceLookup && db.Port > 0) a.port = db.Port;
  return a;
}

Result<void> OpenPool(const Settings& config, Database& db) {
  auto connectionString = OdbcConnectionString(config.DbConfig, config.Deployment.OdbcDriver);
  if (!connectionString) return std::unexpected(connectionString.error());
  auto opened =
      db.Open(*connectionString, PoolLimits{.maxOpen = 5, .maxIdle = 1, .maxLifetime = std::chrono::seconds(300)});
  // The default driver may be missing on this computer: the text says which setting names another.
  if (!opened && opened.error().IsDriverMissing()) {
    return Fail(Error(fmt::format("{}（ODBC驱动“{}”无法加载：请在 config.json 的 Deployment.OdbcDriver 中写上本机已安装的驱动名）",
                                  opened.error().message, config.Deployment.OdbcDriver),
                      Error::Kind::DriverMissing));
  }
  return opened;
}

}  // namespace

Result<std::string> OdbcConnectionString(const DbSettings& db, const std::string& odbcDriver) {
  bool freeTds = IsFreeTds(odbcDriver);
  ServerAddress a = Address(db, freeTds);
  std::string server = a.instance.empty() ? a.host : a.host + "\\" + a.instance;
  std::vector<std::pair<const char*, std::string>> attributes{{"DRIVER", odbcDriver}};
  if (freeTds) {
    attributes.emplace_back("SERVER", server);
    if (a.port > 0) attributes.emplace_back("PORT", std::to_string(a.port));
  } else {
    attributes.emplace_back("SERVER", a.port > 0 ? server + "," + std::to_string(a.port) : server);
  }
  attributes.insert(attributes.end(), {{"UID", db.User}, {"PWD", db.Password}, {"DATABASE", db.DbName}});
  if (freeTds) {
    // Our layer speaks UTF-16 through the wide calls; the charset keeps narrow paths UTF-8 too.
    attributes.insert(attributes.end(), {{"TDS_Version", "7.4"}, {"ClientCharset", "UTF-8"}, {"Encryption", "off"}});
  } else {
    attributes.emplace_back("Encrypt", "no");
  }

  std::string out;
  for (const auto& [name, value] : attributes) {
    auto quoted = Braced(name, value, freeTds);
    if (!quoted) return std::unexpected(quoted.error());
    out += std::string(name) + "=" + *quoted + ";";
  }
  return out;
}

Result<void> InitDB(const std::filesystem::path& configFile, const std::filesystem::path& systemFile,
                    Settings& config, Database& db) {
  if (auto loaded = LoadSettings(configFile, systemFile, config); !loaded) return loaded;
  LogConnectionInfo(config.DbConfig);
  if (auto opened = OpenPool(config, db); !opened) {
    Logger.Error("打开数据源数据库错误, the error is " + opened.error().message);
    return opened;
  }
  return {};
}

}  // namespace orvik
