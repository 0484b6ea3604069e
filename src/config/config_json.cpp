// Reading config.json into the settings.
#include <algorithm>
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

// Ties one place in the JSON to one member of a Settings object. The pointers aim into the object
// handed to TextFields, so a table must not outlive it. Writing and reading walk the same table,
// so a field added there is written, read and recognised as a known key at once.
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
      {"Deployment", "MigrateAllowedAddresses", &d.MigrateAllowedAddresses},
  };
}

// Kept apart from TextField because the value is a 64-bit number; all of these fields sit in the
// Deployment group, so no group name is stored.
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

// Writes the present values under every known group and field. DecodeConfig uses the result as the
// form to be filled, UnknownConfigKeys as the list of known names. The argument is not const only
// because the field tables hold writable pointers.
Json AsJson(Settings& s) {
  Json out = Json::object();
  for (const TextField& f : TextFields(s)) out[f.group][f.name] = *f.value;
  // Widened to 64 bits so that the form can carry a port too large for an int as far as the range
  // check in TakeFrom.
  out["DbConfig"]["Port"] = static_cast<int64_t>(s.DbConfig.Port);
  for (const LimitField& f : LimitFields(s)) out["Deployment"][f.name] = *f.value;
  return out;
}

// Takes back what decoding left in the JSON form; fails for a port beyond an int and for a
// negative limit.
Result<void> TakeFrom(const Json& form, Settings& s) {
  // Reading a const Json does not add a missing key, so the form must still hold each entry that
  // AsJson wrote.
  for (const TextField& f : TextFields(s)) *f.value = form[f.group][f.name].get<std::string>();
  int64_t port = form["DbConfig"]["Port"].get<int64_t>();
  // Checked before the cast: 3000000000 fits an int64_t but not an int. On failure the text fields
  // are already taken, while the port and the limits keep their earlier values.
  if (port < std::numeric_limits<int>::min() || port > std::numeric_limits<int>::max()) {
    return Fail("json: DbConfig.Port out of range");
  }
  s.DbConfig.Port = static_cast<int>(port);
  // Limits are stored one by one, so a negative MaxUnpackedBytes leaves MaxDownloadBytes already
  // taken and the later limits as they were. Zero is accepted.
  for (const LimitField& f : LimitFields(s)) {
    const int64_t limit = form["Deployment"][f.name].get<int64_t>();
    if (limit < 0) return Fail(std::string("json: Deployment.") + f.name + " must not be negative");
    *f.value = limit;
  }
  return {};
}

// Where a syntax error stands, as an editor shows it: line and column counted from 1.
std::string SyntaxErrorPlace(std::string_view text, std::size_t byte) {
  const std::string_view before = text.substr(0, byte == 0 ? 0 : std::min(byte - 1, text.size()));
  const auto lineStart = before.rfind('\n');
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t column = before.size() - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

constexpr const char* kBuiltInSettingsInUse =
    "配置文件无法使用，正在使用内置设置（中心服务器、证书、HTTP端口、REST服务和告警中继为出厂值，令牌和聊天ID为空）";

}  // namespace

// Syntax errors name the place only: the text around it may hold a secret.
Result<void> DecodeConfig(std::string_view text, Settings& s) {
  // Starts from the built-in values, so nothing of an earlier decoding survives and a syntax error
  // leaves plain defaults behind.
  s = Settings{};
  Json parsed;
  try {
    parsed = Json::parse(text);
  } catch (const Json::parse_error& e) {
    return Fail("json: syntax error at " + SyntaxErrorPlace(text, e.byte));
  } catch (const Json::exception&) {
    // A number beyond any double ("1e400"); its text is left out like the text of a syntax error.
    return Fail("json: number out of range");
  }
  // The form starts out with the defaults, which is how a field absent from the file keeps its
  // built-in value. TakeFrom runs even after a failed fill, to keep what was decoded up to then;
  // if both fail, the error of the fill is the one returned.
  Json form = AsJson(s);
  Result<void> filled = FillFromJson(parsed, form);
  Result<void> taken = TakeFrom(form, s);
  return filled ? taken : filled;
}

std::vector<std::string> UnknownConfigKeys(std::string_view text) {
  // With exceptions turned off, a malformed text gives a discarded value, which is not an object
  // and so yields an empty list.
  const Json parsed = Json::parse(text, nullptr, false);
  std::vector<std::string> unknown;
  if (!parsed.is_object()) return unknown;
  Settings names;
  const Json known = AsJson(names);
  for (const auto& [group, fields] : parsed.items()) {
    const Json* knownGroup = FindKeyIgnoreCase<Json>(known, group);
    if (knownGroup == nullptr) {
      // An unknown group is reported once by its own name; its fields are not listed as well.
      unknown.push_back(group);
      continue;
    }
    // A known group that holds a plain value has no field names to check.
    if (!fields.is_object()) continue;
    for (const auto& [field, value] : fields.items()) {
      if (FindKeyIgnoreCase<Json>(*knownGroup, field) == nullptr) unknown.push_back(group + "." + field);
    }
  }
  return unknown;
}

Result<std::string> ReadConfigFile(const std::filesystem::path& configFile) {
  // Binary mode keeps line ends as they are on disk, so the byte offsets of syntax errors fit the
  // file.
  std::ifstream file(configFile, std::ios::binary);
  if (!file) return Fail(configFile.string() + ": " + std::generic_category().message(errno));
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void loadConfig(const std::filesystem::path& configFile, Settings& config) {
  Result<std::string> text = ReadConfigFile(configFile);
  if (!text) {
    Logger.Error("打不开数据库配置文件!" + text.error().message);
    loadDefaultSyncConfig(config);
    Logger.Error(kBuiltInSettingsInUse, {{"文件", configFile.string()}});
    return;
  }

  // DecodeConfig resets the settings first, so after a failure here they hold defaults plus
  // whatever was decoded. A file that could not be read never gets this far, and its caller's
  // other settings stay untouched.
  Result<void> decoded = DecodeConfig(*text, config);
  if (!decoded) {
    Logger.Error("无法取得数据库配置！" + configFile.string() + ": " + decoded.error().message);
    loadDefaultSyncConfig(config);
    Logger.Error(kBuiltInSettingsInUse, {{"文件", configFile.string()}});
    return;
  }
  if (const auto unknown = UnknownConfigKeys(*text); !unknown.empty()) {
    std::string names;
    for (const std::string& name : unknown) names += (names.empty() ? "" : ", ") + name;
    Logger.Warn("配置文件中有不认识的设置，已忽略（请检查拼写）：" + names, {{"文件", configFile.string()}});
  }
  // Covers both a missing field and one given as empty text. This must follow the decoding, so
  // that a CentralServer set in the file is the one used.
  if (config.SyncConfig.HTTPPort.empty()) config.SyncConfig.HTTPPort = kDefaultHTTPPort;
  if (config.SyncConfig.Server.empty()) config.SyncConfig.Server = config.Deployment.CentralServer;
}

}  // namespace orvik
