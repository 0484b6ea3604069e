// Reading config.json into the settings.
#include <cerrno>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <vector>

#include "config/settings.h"
#include "log/logger.h"
#include "util/copy_data.h"

namespace orvik {
namespace {

using Json = nlohmann::ordered_json;

struct TextField {
  const char* group;
  const char* name;
  std::string* value;
};

// Every text field of the file, in the record's order. Port, the one number, is handled apart.
std::vector<TextField> TextFields(Settings& s) {
  DbSettings& db = s.DbConfig;
  DeploymentSettings& d = s.Deployment;
  return {
      {"DbConfig", "Server", &db.Server},
      {"DbConfig", "DbName", &db.DbName},
      {"DbConfig", "User", &db.User},
      {"DbConfig", "Password", &db.Password},
      {"SyncConfig", "Server", &s.SyncConfig.Server},
      {"SyncConfig", "HTTPPort", &s.SyncConfig.HTTPPort},
      {"Key", "Key", &s.Key.Key},
      {"Key", "Pem", &s.Key.Pem},
      {"Deployment", "CipherKey", &d.CipherKey},
      {"Deployment", "DefaultPassword", &d.DefaultPassword},
      {"Deployment", "AppID", &d.AppID},
      {"Deployment", "AppKey", &d.AppKey},
      {"Deployment", "CentralServer", &d.CentralServer},
      {"Deployment", "RestBaseURL", &d.RestBaseURL},
      {"Deployment", "AlertRelayURL", &d.AlertRelayURL},
      {"Deployment", "RestToken", &d.RestToken},
      {"Deployment", "AlertChatID", &d.AlertChatID},
      {"Deployment", "NoticeChatID", &d.NoticeChatID},
      {"Deployment", "OdbcDriver", &d.OdbcDriver},
  };
}

struct LimitField {
  const char* name;
  int64_t* value;
};

// The size limits of the Deployment group, the numbers beside the port.
std::vector<LimitField> LimitFields(Settings& s) {
  DeploymentSettings& d = s.Deployment;
  return {
      {"MaxDownloadBytes", &d.MaxDownloadBytes},
      {"MaxUnpackedBytes", &d.MaxUnpackedBytes},
      {"MaxArchiveEntries", &d.MaxArchiveEntries},
      {"MinFreeDiskBytes", &d.MinFreeDiskBytes},
  };
}

Json AsJson(Settings& s) {
  Json out = Json::object();
  for (const TextField& f : TextFields(s)) out[f.group][f.name] = *f.value;
  out["DbConfig"]["Port"] = static_cast<int64_t>(s.DbConfig.Port);
  for (const LimitField& f : LimitFields(s)) out["Deployment"][f.name] = *f.value;
  return out;
}

// Takes back what decoding left in the JSON form; fails for a port beyond an int and for a
// negative limit.
Result<void> TakeFrom(const Json& form, Settings& s) {
  for (const TextField& f : TextFields(s)) *f.value = form[f.group][f.name].get<std::string>();
  int64_t port = form["DbConfig"]["Port"].get<int64_t>();
  if (port < std::numeric_limits<int>::min() || port > std::numeric_limits<int>::max()) {
    return Fail("json: DbConfig.Port out of range");
  }
  s.DbConfig.Port = static_cast<int>(port);
  for (const LimitField& f : LimitFields(s)) {
    const int64_t limit = form["Deployment"][f.name].get<int64_t>();
    if (limit < 0) return Fail(std::string("json: Deployment.") + f.name + " must not be negative");
    *f.value = limit;
  }
  return {};
}

}  // namespace

// Syntax errors name the byte only: the text around it may hold a secret.
Result<void> DecodeConfig(std::string_view text, Settings& s) {
  s = Settings{};
  Json parsed;
  try {
    parsed = Json::parse(text);
  } catch (const Json::parse_error& e) {
    return Fail("json: syntax error at byte " + std::to_string(e.byte));
  } catch (const Json::exception&) {
    // A number beyond any double ("1e400"); its text is left out like the text of a syntax error.
    return Fail("json: number out of range");
  }
  Json form = AsJson(s);
  Result<void> filled = FillFromJson(parsed, form);
  Result<void> taken = TakeFrom(form, s);
  return filled ? taken : filled;
}

void loadConfig(const std::filesystem::path& configFile, Settings& config) {
  std::ifstream file(configFile, std::ios::binary);
  if (!file) {
    int cause = errno;
    Logger.Error("打不开数据库配置文件!" + configFile.string() + ": " + std::generic_category().message(cause));
    loadDefaultSyncConfig(config);
    return;
  }
  std::ostringstream text;
  text << file.rdbuf();

  Result<void> decoded = DecodeConfig(text.str(), config);
  if (!decoded) {
    Logger.Error("无法取得数据库配置！" + decoded.error().message);
    loadDefaultSyncConfig(config);
    return;
  }
  if (config.SyncConfig.HTTPPort.empty()) config.SyncConfig.HTTPPort = kDefaultHTTPPort;
  if (config.SyncConfig.Server.empty()) config.SyncConfig.Server = config.Deployment.CentralServer;
}

}  // namespace orvik
