#pragma once
// A file that receives one JSON object per line, appended whole from any thread and flushed
// at once so that a test can read it as soon as the reply has arrived.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

namespace orvik::rest {

class JsonLinesFile {
 public:
  // An empty path makes a file that drops every line.
  explicit JsonLinesFile(const std::filesystem::path& path);
  bool IsOpen() const { return !enabled_ || out_.is_open(); }
  void Append(const nlohmann::json& line);

 private:
  bool enabled_;
  std::mutex mutex_;
  std::ofstream out_;
};

}  // namespace orvik::rest
