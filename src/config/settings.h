#pragma once
// The process-wide settings: config.json, the point-of-sale System.ini and built-in defaults.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/odbc_driver.h"

namespace orvik {

struct DbSettings {
  std::string Server;
  std::string DbName;
  std::string User;
  std::string Password;
  int Port = 0;
};

struct SyncSettings {
  std::string Server;
  std::string HTTPPort;
};

struct KeySettings {
  std::string Key;
  std::string Pem;
};

// Installation choices and secrets, read from the "Deployment" group of config.json.
// None of them may be logged in the clear.
struct DeploymentSettings {
  std::string CipherKey = "lumen";
  std::string DefaultPassword = "marlock";
  std::string AppID = "101010";
  std::string AppKey = "u so mix7";
  std::string CentralServer = "sync.kelvo.cn:81";
  std::string RestBaseURL = "https://api.kelvo.cn";
  std::string AlertRelayURL = "https://api.kelvo.cn/workwx-rest/api/send-msg-to-chat";
  std::string RestToken;
  std::string AlertChatID;
  std::string NoticeChatID;
  std::string OdbcDriver = DefaultOdbcDriver();
  // Addresses besides loopback that may call "/migrate", separated by commas or blanks.
  std::string MigrateAllowedAddresses;
  // Limits on what a server may make the agent store: one download (package, script, new
  // executable), one package archive unpacked, and the disk space every write leaves free
  // beyond what it is still to write (the database beside the agent must keep room to grow).
  int64_t MaxDownloadBytes = int64_t{4} << 30;
  int64_t MaxUnpackedBytes = int64_t{16} << 30;
  int64_t MaxArchiveEntries = 100000;
  int64_t MinFreeDiskBytes = int64_t{256} << 20;
};

struct Settings {
  DbSettings DbConfig;
  SyncSettings SyncConfig;
  KeySettings Key;
  DeploymentSettings Deployment;
};

extern Settings Config;

inline constexpr const char* kDefaultHTTPPort = ":1357";
inline constexpr const char* kDefaultPem = "./keys/server.pem";
inline constexpr const char* kDefaultDbUser = "sa";

// loadConfig then loadIni. The one error is a System.ini that names no database, which
// start-up turns into a fatal stop; every other fault falls back to defaults and is logged.
Result<void> LoadSettings(const std::filesystem::path& configFile, const std::filesystem::path& systemFile,
                          Settings& config = Config);

// The whole of config.json, or the reason (the path and the system's error) it cannot be read.
Result<std::string> ReadConfigFile(const std::filesystem::path& configFile);

// The keys of a config.json text that name no setting, as "Group" or "Group.Field", in the
// file's order; none when the text is not a JSON object.
std::vector<std::string> UnknownConfigKeys(std::string_view text);

// config.json: keys matched ignoring case, unknown keys ignored (with one warning naming them). A file that cannot be opened
// or decoded gives the endpoint and key defaults; a decoding that fails part-way keeps what
// it decoded before the failure.
void loadConfig(const std::filesystem::path& configFile, Settings& config);

// The decoding step of loadConfig: clears `config` (deployment settings back to their built-in
// values) and fills it from the JSON text, without logging and without the endpoint defaults.
Result<void> DecodeConfig(std::string_view text, Settings& config);

// System.ini: database location and the enciphered login, over whatever config.json gave.
Result<void> loadIni(const std::filesystem::path& iniFile, Settings& config);

void loadDefaultDbConfig(Settings& config);
void loadDefaultSyncConfig(Settings& config);

}  // namespace orvik
