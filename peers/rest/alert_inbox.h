#pragma once
// The alerts the relay has received, kept for tests in memory and, when asked, as JSON lines.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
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
  // Alerts are sent on detached tasks, so tests wait for them: until `done` holds for the
  // alerts received so far, or until `patience` has passed. Either way gives the alerts so far.
  std::vector<nlohmann::json> WaitUntil(const std::function<bool(const std::vector<nlohmann::json>&)>& done,
                                        std::chrono::milliseconds patience = kPatience) const;
  // Until at least `count` alerts have arrived.
  std::vector<nlohmann::json> WaitFor(size_t count, std::chrono::milliseconds patience = kPatience) const;

  static constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(30);

 private:
  JsonLinesFile file_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<nlohmann::json> alerts_;
};

}  // namespace orvik::rest
