#pragma once
// One alert to a team chat through the alert relay.
#include <string>
#include <string_view>

#include "core/result.h"

namespace orvik {

// POSTs {"chatID":chatid,"content":content} to apiPath with the bare token as Authorization;
// a content longer than the chat takes keeps its head and tail (see ShortenedText).
// At most 15 seconds, no proxy, a fresh connection, the certificate verified. The relay's
// reply is neither read nor judged: only a failure to deliver is an error.
Result<void> SendMsgToWorkWx(std::string_view chatid, std::string_view content, const std::string& apiPath,
                             std::string_view tokenStr);

}  // namespace orvik
