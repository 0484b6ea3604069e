#pragma once
// Alerts as the jobs send them: to the relay and with the token of the deployment settings,
// on a task of their own, result dropped (a lost alert must never hold up or stop a job).
#include <string>

namespace orvik {

void SendAlert(std::string chatId, std::string text);

}  // namespace orvik
