#pragma once
// Sending a batch on a client stream. A stream that refused one message takes no further ones,
// so the first failure ends the sending; the reply then tells why.
#include <cstddef>
#include <vector>

#include "log/logger.h"

namespace orvik {

inline constexpr const char* kSendFailed = "发送数据失败：数据流已中断";

// Writes the messages in order until the stream breaks; returns how many left, the first ones.
template <class Stream, class Message>
size_t SendUntilBroken(Stream& stream, const std::vector<Message>& messages) {
  for (size_t i = 0; i < messages.size(); ++i) {
    if (!stream.Write(messages[i])) {
      Logger.Error(kSendFailed);
      return i;
    }
  }
  return messages.size();
}

// Writes the messages in order; returns whether every one left.
template <class Stream, class Message>
bool SendAll(Stream& stream, const std::vector<Message>& messages) {
  return SendUntilBroken(stream, messages) == messages.size();
}

}  // namespace orvik
