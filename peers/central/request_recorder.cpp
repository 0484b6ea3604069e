/*
 * Appends each call to a list in memory and, once Open was given a path, to a file of JSON lines;
 * a mutex keeps calls from different threads apart.
 */
#include "request_recorder.h"

namespace orvik::central {

Result<void> RequestRecorder::Open(const std::string& path) {
  if (path.empty()) return {};
  file_.open(path, std::ios::app);
  if (!file_) return Fail("cannot open the record file " + path);
  return {};
}

void RequestRecorder::Record(const ReceivedCall& call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(call);
  if (!file_.is_open()) return;
  auto writeLine = [&](const nlohmann::json* message) {
    nlohmann::json line = {{"method", call.method}, {"metadata", call.metadata}};
    if (message) line["message"] = *message;
    // An indent of -1 keeps the JSON on one line, and the replace handler swaps invalid UTF-8 for
    // a replacement character where dump would otherwise throw.
    file_ << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  };
  if (call.messages.empty()) writeLine(nullptr);
  for (const auto& message : call.messages) writeLine(&message);
  file_.flush();  // readers tail the file while the server runs
}

std::vector<ReceivedCall> RequestRecorder::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace orvik::central
