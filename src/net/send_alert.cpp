#include "net/send_alert.h"

#include "config/settings.h"
#include "net/send_msg_to_work_wx.h"
#include "util/detached_task.h"

namespace orvik {
namespace {

void SendToChat(std::string chatId, std::string text) {
  RunDetached([chatId = std::move(chatId), text = std::move(text)] {
    // Nobody waits for an alert: a relay that cannot be reached costs the alert, nothing else.
    (void)SendMsgToWorkWx(chatId, text, Config.Deployment.AlertRelayURL, Config.Deployment.RestToken);
  });
}

}  // namespace

void SendAlert(std::string text) { SendToChat(Config.Deployment.AlertChatID, std::move(text)); }

void SendNotice(std::string text) { SendToChat(Config.Deployment.NoticeChatID, std::move(text)); }

}  // namespace orvik
