/*
 * Keeps scripted replies per method path and picks the one for a call. A queued reply is used up
 * first, then the handler is asked, and with neither the caller gets nothing. A stream asks
 * ReadLimit before reading and ReplyFor afterwards, and both look at the queue first so that they
 * mean the same reply. One mutex guards all three maps.
 */
#include "central_script.h"

namespace orvik::central {

void CentralScript::Set(std::string_view method, ScriptedReply reply) {
  const std::optional<size_t> readLimit = reply.answerAfter;
  // SetHandler takes the mutex itself and erases the read limit, so it must run before the lock
  // and before the limit is stored.
  SetHandler(method, [reply = std::move(reply)](const ReceivedCall&) { return reply; });
  std::lock_guard lock(mutex_);
  setReadLimits_.insert_or_assign(std::string(method), readLimit);
}

void CentralScript::SetHandler(std::string_view method, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_.insert_or_assign(std::string(method), std::move(handler));
  setReadLimits_.erase(std::string(method));
}

void CentralScript::Enqueue(std::string_view method, ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  queued_[std::string(method)].push_back(std::move(reply));
}

void CentralScript::Clear() {
  std::lock_guard lock(mutex_);
  queued_.clear();
  handlers_.clear();
  setReadLimits_.clear();
}

std::optional<size_t> CentralScript::ReadLimit(std::string_view method) {
  std::lock_guard lock(mutex_);
  if (auto queue = queued_.find(method); queue != queued_.end() && !queue->second.empty()) {
    return queue->second.front().answerAfter;
  }
  auto found = setReadLimits_.find(method);
  return found == setReadLimits_.end() ? std::nullopt : found->second;
}

std::optional<ScriptedReply> CentralScript::ReplyFor(const ReceivedCall& call) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (auto queue = queued_.find(call.method); queue != queued_.end() && !queue->second.empty()) {
      ScriptedReply reply = std::move(queue->second.front());
      queue->second.pop_front();
      return reply;
    }
    auto found = handlers_.find(call.method);
    if (found == handlers_.end()) return std::nullopt;
    // Copied so that the handler stays alive if Clear or SetHandler drops it while it runs.
    handler = found->second;
  }
  return handler(call);  // outside the lock: a handler may script further replies
}

}  // namespace orvik::central
