#pragma once
// The alerts the relay has received, kept for tests in memory and, when asked, as JSON lines.
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "rest/json_lines_file.h"

namespace orvik::rest {

class AlertInbox {
 public:
  explicit AlertInbox(const std::filesystem::path& alertsFile) : file_(alertsFile) {}

  bool IsOpen() const { return file_.IsOpen(); }
  void Add(nlohmann::json alert);
  std::vector<nlohmann::json> All() const;
  // Blocks until at least `count` alerts have arrived (alerts are sent on detached tasks).
  std::vector<nlohmann::json> WaitFor(size_t count) const;

 private:
  JsonLinesFile file_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<nlohmann::json> alerts_;
};

}  // namespace orvik::rest
