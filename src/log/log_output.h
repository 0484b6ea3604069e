#pragma once
// Where log entries go: standard output, or the day's file in synclogs/, which is switched for
// the new day's file at midnight (the agent runs for months; the log must not grow without end).
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/result.h"

namespace orvik {

class LogOutput {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  explicit LogOutput(Clock clock = std::chrono::system_clock::now);
  ~LogOutput();
  LogOutput(const LogOutput&) = delete;
  LogOutput& operator=(const LogOutput&) = delete;

  void UseStandardOutput();
  // Entries go nowhere (the self-check prints its own lines and leaves the log alone).
  void Discard();
  // Appends to the file of the current local date, created when missing.
  Result<void> UseDailyFile();

  // Stamps `entry` (everything after the time, see FormatLogEntry) with the current time and
  // writes it whole. In file mode, the first entry of a new day opens that day's file and prunes
  // old ones; when the new file cannot be opened the entry goes to the old file.
  void Write(std::string_view entry);
  // The same, then ends the process with status 1 at once: no destructors, no waiting threads.
  [[noreturn]] void WriteAndExit(std::string_view entry);

 private:
  void WriteLocked(std::string_view entry);
  void SwitchDayLocked(std::chrono::system_clock::time_point now);
  void AppendLocked(std::chrono::system_clock::time_point when, std::string_view entry);

  std::mutex mutex_;
  Clock clock_;
  std::FILE* file_ = nullptr;  // null: standard output
  bool discard_ = false;
  std::string filePath_;
  std::string failedSwitchPath_;  // reported once, retried with every entry
  // The file may end in the middle of an entry (a short write on a full disk, or an earlier
  // process that ended while writing): the next entry then starts on a line of its own.
  bool tailUnknown_ = false;
};

}  // namespace orvik
