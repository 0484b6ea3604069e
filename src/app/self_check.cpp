#include "app/self_check.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/http_port.h"
#include "app/shop_check.h"
#include "app/shop_identity.h"
#include "config/ini_file.h"
#include "config/login_mismatch.h"
#include "config/parse_db_file.h"
#include "config/settings.h"
#include "core/process_values.h"
#include "jobs/greeting.h"
#include "rpc/rpc_conn.h"
#include "rpc/update_log_client.h"
#include "store/accessor_on.h"
#include "store/init_db.h"
#include "store/system_table.h"
#include "util/power_des.h"

namespace orvik {

namespace {

constexpr const char* kConfigFile = "./config.json";
constexpr const char* kSystemFile = "../System.ini";

class CheckReport {
 public:
  explicit CheckReport(std::ostream& out) : out_(out) {}

  void Pass(std::string_view check, std::string_view detail) { out_ << "[通过] " << check << "：" << detail << "\n"; }
  // `fix` is left empty when the problem's text already says what to do.
  void Fail(std::string_view check, std::string_view problem, std::string_view fix) {
    ++failed_;
    Line("[失败] ", check, problem, fix);
  }
  // Worth knowing, but the agent runs as it is.
  void Warn(std::string_view check, std::string_view problem, std::string_view fix) { Line("[注意] ", check, problem, fix); }
  void NotChecked(std::string_view check, std::string_view why) {
    ++notChecked_;
    out_ << "[未检查] " << check << "：" << why << "\n";
  }
  int Finish() {
    if (failed_ == 0 && notChecked_ == 0) {
      out_ << "检查完成：全部通过\n";
    } else if (notChecked_ == 0) {
      out_ << "检查完成：" << failed_ << " 项未通过\n";
    } else {
      out_ << "检查完成：" << failed_ << " 项未通过，" << notChecked_ << " 项未检查\n";
    }
    out_.flush();
    return failed_ == 0 && notChecked_ == 0 ? 0 : 1;
  }

 private:
  void Line(std::string_view mark, std::string_view check, std::string_view problem, std::string_view fix) {
    out_ << mark << check << "：" << problem;
    if (!fix.empty()) out_ << "  → " << fix;
    out_ << "\n";
  }

  std::ostream& out_;
  int failed_ = 0;
  int notChecked_ = 0;
};

// Gives empty text instead of throwing when the working folder cannot be determined.
std::string WorkingFolder() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

// What config.json gives for the later checks. After a syntax error the agent would run on
// built-in settings for everything the file was to give, so the later checks would test
// settings no one chose.
struct ConfigJsonCheck {
  Settings decoded;
  bool unreadable = false;
};

ConfigJsonCheck CheckConfigJson(CheckReport& report) {
  constexpr const char* kName = "config.json";
  ConfigJsonCheck checked;
  auto text = ReadConfigFile(kConfigFile);
  if (!text) {
    report.Fail(kName, text.error().message,
                "把 config.json 放进 Orvik 的工作目录 " + WorkingFolder() + "（没有它时使用出厂地址，令牌为空）");
    return checked;
  }
  if (auto parsed = DecodeConfig(*text, checked.decoded); !parsed) {
    report.Fail(kName, std::string(kConfigFile) + ": " + parsed.error().message, "改正该处的 JSON 写法");
    checked.unreadable = true;
    return checked;
  }
  const auto unknown = UnknownConfigKeys(*text);
  if (unknown.empty()) {
    report.Pass(kName, kConfigFile);
  } else {
    std::string names;
    for (const std::string& name : unknown) names += (names.empty() ? "" : ", ") + name;
    report.Fail(kName, "不认识的设置 " + names, "改正拼写（键名见 README）或删除这些键");
  }
  return checked;
}

void CheckSystemIni(CheckReport& report, const Settings& fromConfigJson) {
  constexpr const char* kName = "System.ini";
  auto ini = IniFile::Load(kSystemFile);
  if (!ini) {
    return report.Fail(kName, ini.error().message, "System.ini 应在 Orvik 工作目录的上一级（KELVO 的目录）");
  }
  auto location = parseDbFile(ini->Get("DataBase", "File"));
  if (!location) {
    return report.Fail(kName, location.error().message,
                       "在 [DataBase] 的 File 写上数据库位置：主机[,端口][\\实例]:数据库名");
  }
  DbSettings login;
  for (auto [key, plain] : {std::pair{"UserName", &login.User}, std::pair{"Password", &login.Password}}) {
    auto deciphered = PowerDes::PowerDecryStr(ini->Get("DataBase", key), fromConfigJson.Deployment.CipherKey);
    if (!deciphered) {
      return report.Fail(kName, fmt::format("[DataBase] {} 无法解密: {}", key, deciphered.error().message),
                         "在 KELVO 中重新保存数据库登录，或检查 config.json 的 Deployment.CipherKey");
    }
    *plain = std::move(*deciphered);
  }
  report.Pass(kName, fmt::format("数据库 {},{}:{}，登录名和密码已解密，使用的登录名 {}", location->Server, location->Port,
                                 location->DbName, login.User));
  if (const std::string warning = LoginMismatchWarning(fromConfigJson.DbConfig, login); !warning.empty()) {
    report.Warn(kName, warning, "数据库登录在 KELVO 中修改；删去 config.json 的 DbConfig 登录以免误会");
  }
}

// The tenant number when the database answers.
std::optional<int64_t> CheckDatabase(CheckReport& report) {
  constexpr const char* kName = "数据库";
  constexpr const char* kStartTheServer =
      "确认 SQL Server 已启动并接受 TCP 连接，System.ini 的 File 指向它，登录名和密码正确";
  constexpr const char* kNameAnInstalledDriver =
      "在 config.json 的 Deployment.OdbcDriver 写上本机已安装的 SQL Server ODBC 驱动名（Windows 的“ODBC 数据源”程序的“驱动程序”页列出已安装的驱动）";
  auto opened = InitDB(kConfigFile, kSystemFile);
  const DbSettings& db = Config.DbConfig;
  const std::string where = fmt::format("{},{}:{}", db.Server, db.Port, db.DbName);
  if (!opened) {
    report.Fail(kName, where + ": " + opened.error().message,
                opened.error().IsDriverMissing() ? kNameAnInstalledDriver : kStartTheServer);
    return std::nullopt;
  }
  auto tenant = AccessorOn<System>(Db).GetValueByID("TenantID");
  if (!tenant) {
    report.Fail(kName, "取不到数据库中租户号信息！" + tenant.error().message,
                "确认这是 KELVO 的门店数据库，T_SYSTEM 中有 TenantID");
    return std::nullopt;
  }
  const int64_t tenantID = TenantIDFromText(*tenant);
  report.Pass(kName, fmt::format("{}，租户号 {}", where, tenantID));
  return tenantID;
}

// An empty tenant number means that the database check failed. A tenant number of 0 is a value
// like others here and is looked up.
bool CheckShopIdentity(CheckReport& report, std::optional<int64_t> tenantID) {
  constexpr const char* kName = "店铺身份";
  if (!tenantID) {
    report.Fail(kName, "没有检查：需要数据库中的租户号", "先解决数据库的问题");
    return false;
  }
  auto identity = GetShopIdentity(*tenantID);
  if (!identity) {
    report.Fail(kName, "取不到店铺身份信息！" + identity.error().message,
                fmt::format("检查 config.json 的 Deployment.RestBaseURL 和 RestToken，并确认租户号 {} 已在总部登记",
                            *tenantID));
    return false;
  }
  // Published globally, as checkConfig does in a normal start, because the call to the central
  // server that follows carries the shop identity.
  CurTenantCode = identity->TenantCode;
  CurShopID = identity->ShopID;
  report.Pass(kName, fmt::format("租户 {} 店号 {}", CurTenantCode, CurShopID));
  return true;
}

void CheckCentralServer(CheckReport& report, bool identified) {
  constexpr const char* kName = "中心服务器";
  constexpr const char* kFix = "检查 config.json 的 SyncConfig.Server 和 Key.Pem（证书须对名字 sync 有效）";
  if (!identified) return report.Fail(kName, "没有检查：调用要带店铺身份", "先解决店铺身份的问题");
  auto channel = OpenRpcChannel();
  if (!channel) return report.Fail(kName, channel.error().message, kFix);
  UpdateLogClient client(*channel);
  auto shortName = GreetCentralServer(client);
  (*channel)->Close();
  // The channel is closed before the reply is examined, so success and failure both release it.
  if (!shortName) {
    return report.Fail(kName, Config.SyncConfig.Server + ": 启动同步超时或失败: " + shortName.error().message, kFix);
  }
  report.Pass(kName, fmt::format("{} 应答，简称 {}", Config.SyncConfig.Server, *shortName));
}

void CheckHttpPort(CheckReport& report) {
  constexpr const char* kName = "HTTP端口";
  const std::string& address = Config.SyncConfig.HTTPPort;
  // Only bound, never served: the check is about whether the port can be taken.
  LocalHttpServer server;
  auto bound = BindHttpPort(server, address);
  if (bound) return report.Pass(kName, address + " 可用");
  // Checking beside a working agent is a normal case, so a port held by Orvik itself passes.
  if (bound.error().agentRunning) return report.Pass(kName, address + " 上已有 Orvik 在运行");
  // The error text already says what to do, hence the empty fix.
  report.Fail(kName, bound.error().text, "");
}

}  // namespace

int RunSelfCheck(std::ostream& out) {
  CheckReport report(out);
  out << "Orvik " << Version << " 检查，工作目录 " << WorkingFolder() << "\n";
  const ConfigJsonCheck config = CheckConfigJson(report);
  if (config.unreadable) {
    for (const char* check : {"System.ini", "数据库", "店铺身份", "中心服务器", "HTTP端口"}) {
      report.NotChecked(check, "config.json 无法解析，否则只能用内置设置检查；改正 config.json 后再检查");
    }
    return report.Finish();
  }
  CheckSystemIni(report, config.decoded);
  const auto tenantID = CheckDatabase(report);
  CheckCentralServer(report, CheckShopIdentity(report, tenantID));
  CheckHttpPort(report);
  return report.Finish();
}

}  // namespace orvik
