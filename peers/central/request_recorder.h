#pragma once
// Keeps every call the server received, and writes each request message as one JSON line.
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.h"
#include "received_call.h"

namespace orvik::central {

class RequestRecorder {
 public:
  // An empty path keeps the record in memory only.
  Result<void> Open(const std::string& path);

  // One line per message: {"method", "metadata", "message"}. A client stream that sent nothing
  // still leaves one line, without "message", so the call and its metadata are seen.
  void Record(const ReceivedCall& call);

  std::vector<ReceivedCall> Calls() const;

 private:
  mutable std::mutex mutex_;
  std::ofstream file_;
  std::vector<ReceivedCall> calls_;
};

}  // namespace orvik::central
