#pragma once
// The process-wide settings: config.json, the point-of-sale System.ini and built-in defaults.
#include <string>

#include "util/result.h"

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
  std::string OdbcDriver = "FreeTDS";
};

struct Settings {
  DbSettings DbConfig;
  SyncSettings SyncConfig;
  KeySettings Key;
  DeploymentSettings Deployment;
};

extern Settings Config;

}  // namespace orvik
