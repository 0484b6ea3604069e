#include "log/log_output.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "log/log_file_path.h"
#include "log/log_line.h"
#include "log/logger.h"

namespace orvik {
namespace {

Result<std::FILE*> OpenForAppend(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) {
    return Fail(path + ": " + std::generic_category().message(errno));
  }
  // Unbuffered: every entry leaves in one write, whole, and is on disk before a fatal exit.
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

// Whether the file has text after its last line break; read through a handle of its own, as
// the log's own is open for appending only.
bool EndsInsideALine(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bool inside = std::fseek(file, -1, SEEK_END) == 0 && std::fgetc(file) != '\n';
  std::fclose(file);
  return inside;
}

}  // namespace

LogOutput::LogOutput(Clock clock) : clock_(std::move(clock)) {}

LogOutput::~LogOutput() {
  if (file_ != nullptr) std::fclose(file_);
}

void LogOutput::UseStandardOutput() {
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  filePath_.clear();
}

void LogOutput::Discard() {
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  filePath_.clear();
  discard_ = true;
}

Result<void> LogOutput::UseDailyFile() {
  std::lock_guard lock(mutex_);
  const std::string path = LogFileFullPathFor(clock_());
  auto opened = OpenForAppend(path);
  if (!opened) return Fail(opened.error());
  if (file_ != nullptr) std::fclose(file_);
  file_ = *opened;
  filePath_ = path;
  tailUnknown_ = true;
  return {};
}

void LogOutput::Write(std::string_view entry) {
  std::lock_guard lock(mutex_);
  WriteLocked(entry);
}

void LogOutput::WriteAndExit(std::string_view entry) {
  // The lock is never released: no other entry may follow the fatal one.
  mutex_.lock();
  WriteLocked(entry);
  std::fflush(file_ != nullptr ? file_ : stdout);
  std::_Exit(1);
}

void LogOutput::WriteLocked(std::string_view entry) {
  if (discard_) return;
  const auto now = clock_();
  if (file_ != nullptr && LogFileFullPathFor(now) != filePath_) SwitchDayLocked(now);
  AppendLocked(now, entry);
}

void LogOutput::SwitchDayLocked(std::chrono::system_clock::time_point now) {
  const std::string path = LogFileFullPathFor(now);
  auto opened = OpenForAppend(path);
  if (!opened) {
    if (failedSwitchPath_ != path) {
      failedSwitchPath_ = path;
      AppendLocked(now, FormatLogEntry("error", "切换到新日志文件失败，继续写入原文件",
                                       {{"错误", opened.error().message}, {"路径", path}},
                                       std::source_location::current(), ""));
    }
    return;
  }
  std::fclose(file_);
  file_ = *opened;
  filePath_ = path;
  tailUnknown_ = true;
  failedSwitchPath_.clear();
  ClearLogsBeforeDay();
}

void LogOutput::AppendLocked(std::chrono::system_clock::time_point when, std::string_view entry) {
  std::string line;
  if (file_ != nullptr && tailUnknown_ && EndsInsideALine(filePath_)) line = "\n";
  line += FormatLogTime(when);
  line += '\t';
  line += entry;
  std::FILE* out = file_ != nullptr ? file_ : stdout;
  const bool whole = std::fwrite(line.data(), 1, line.size(), out) == line.size();
  if (!whole) {
    // Nowhere else to report it: the log itself is what failed.
    StdLog("log write error: " + std::generic_category().message(errno));
    std::clearerr(out);
  }
  tailUnknown_ = !whole;
  if (out == stdout) std::fflush(stdout);
}

}  // namespace orvik
