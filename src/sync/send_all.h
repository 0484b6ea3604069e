#pragma once
// Sending a batch on a client stream. A stream that refused one message takes no further ones,
// so the first failure ends the sending; the reply then tells why.
#include <vector>

#include "log/logger.h"

namespace orvik {

inline constexpr const char* kSendFailed = "发送数据失败：数据流已中断";

// Writes the messages in order; returns whether every one left.
template <class Stream, class Message>
bool SendAll(Stream& stream, const std::vector<Message>& messages) {
  for (const Message& message : messages) {
    if (!stream.Write(message)) {
      Logger.Error(kSendFailed);
      return false;
    }
  }
  return true;
}

}  // namespace orvik
