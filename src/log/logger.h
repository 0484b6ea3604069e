#pragma once
// The process-wide logger: one plain-text line per entry, to the day's file in synclogs/
// (standard output in debug mode). Entries are written whole from any thread.
#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvik {

// Named values attached to an entry ("错误", "路径", ...), written in this order as a JSON object
// of texts, whole numbers and nulls.
using LogValue = std::variant<std::nullptr_t, std::string, int64_t>;
using LogFields = std::vector<std::pair<std::string, LogValue>>;

class ProcessLogger {
 public:
  void Info(std::string_view msg, const LogFields& fields = {},
            std::source_location where = std::source_location::current());
  void Warn(std::string_view msg, const LogFields& fields = {},
            std::source_location where = std::source_location::current());
  void Error(std::string_view msg, const LogFields& fields = {},
             std::source_location where = std::source_location::current());
  // Writes the entry, flushes, and ends the process with status 1 at once (no destructors run).
  [[noreturn]] void Fatal(std::string_view msg, const LogFields& fields = {},
                          std::source_location where = std::source_location::current());
};

extern ProcessLogger Logger;

// Called with the message (as the entry holds it) and named values of every error entry
// (repeats included), on the logging thread; set once at start-up, before other threads log.
using ErrorEntryObserver = void (*)(std::string_view msg, const LogFields& fields);
void OnErrorEntry(ErrorEntryObserver observer);

// Called once, first thing in the process.
void InitLogger(bool isDebug);
// Instead of InitLogger for the self-check: it prints what it finds on the console, and the
// agent's log keeps only the agent's own entries. A fatal entry still reaches standard error.
void InitLoggerForCheck();

// synclogs/logYYYYMMDD.log for the current local date.
std::string GetLogFileFullPath();

// Removes every plain file in synclogs/ last modified more than 72 hours ago.
void ClearLogsBeforeDay();

// Roughly the last `lines` lines of today's log file, read backwards in 8192-byte blocks.
std::string GetLastLines(int64_t lines);

// The plain standard log output: a timestamped line on standard error.
void StdLog(std::string_view msg);

}  // namespace orvik
