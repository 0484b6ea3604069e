#pragma once
// The start-up greeting to the central server: it proves the channel (TLS, application
// credentials) and answers the short name of the chain used in alert texts.
#include <string>

#include "rpc/update_log_client.h"
#include "core/result.h"

namespace orvik {

// Hello with the name "启动同步" and a 3-second deadline; the reply's message.
Result<std::string> GreetCentralServer(UpdateLogClient& client);

}  // namespace orvik
