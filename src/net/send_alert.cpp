/*
 * Hands one alert to a detached task that owns both strings and reads the relay settings when it
 * runs.
 */
#include "net/send_alert.h"

#include "config/settings.h"
#include "net/send_msg_to_work_wx.h"
#include "util/detached_task.h"

namespace orvik {

void SendAlert(std::string chatId, std::string text) {
  RunDetached([chatId = std::move(chatId), text = std::move(text)] {
    (void)SendMsgToWorkWx(chatId, text, Config.Deployment.AlertRelayURL, Config.Deployment.RestToken);
  });
}

}  // namespace orvik
