#include "app/effective_settings.h"

#include "config/settings.h"
#include "net/rest_call.h"
#include "util/url_credentials.h"

namespace orvik {

namespace {

const char* SetOrNot(const std::string& value) { return value.empty() ? "未设置" : "已设置"; }

}  // namespace

std::string UrlWithoutSecrets(std::string_view url) { return UrlWithoutCredentials(url.substr(0, url.find_first_of("?#"))); }

LogFields EffectiveSettings() {
  const DeploymentSettings& d = Config.Deployment;
  return {
      {"中心服务器", Config.SyncConfig.Server},
      {"证书", Config.Key.Pem},
      {"HTTP端口", Config.SyncConfig.HTTPPort},
      {"数据库", Config.DbConfig.Server + "," + std::to_string(Config.DbConfig.Port) + ":" + Config.DbConfig.DbName},
      {"REST服务", UrlWithoutSecrets(RestBaseURL())},
      {"告警中继", UrlWithoutSecrets(d.AlertRelayURL)},
      {"令牌", SetOrNot(d.RestToken)},
      {"告警群", SetOrNot(d.AlertChatID)},
      {"通知群", SetOrNot(d.NoticeChatID)},
  };
}

}  // namespace orvik
