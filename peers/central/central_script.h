#pragma once
// The scripted replies of test mode, per method. Methods without a script are answered by the
// reference server.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "received_call.h"
#include "scripted_reply.h"

namespace orvik::central {

class CentralScript {
 public:
  using Handler = std::function<ScriptedReply(const ReceivedCall&)>;

  // The reply to every later call of the method.
  void Set(std::string_view method, ScriptedReply reply);
  // A reply worked out from the call itself, e.g. per table.
  void SetHandler(std::string_view method, Handler handler);
  // The reply to the next call only; queued replies go before the one of Set.
  void Enqueue(std::string_view method, ScriptedReply reply);
  void Clear();

  // The reply for this call, or nothing when the method is not scripted.
  std::optional<ScriptedReply> ReplyFor(const ReceivedCall& call);
  // How many messages of the method's next client stream to read before answering: the
  // `answerAfter` of the reply that will answer it, nothing for all of them. A handler's reply
  // is known only once the call was read, so a handler reads all.
  std::optional<size_t> ReadLimit(std::string_view method);

 private:
  std::mutex mutex_;
  std::map<std::string, std::deque<ScriptedReply>, std::less<>> queued_;
  std::map<std::string, Handler, std::less<>> handlers_;
  std::map<std::string, std::optional<size_t>, std::less<>> setReadLimits_;  // of the replies of Set
};

}  // namespace orvik::central
