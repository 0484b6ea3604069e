#pragma once
// The text of one log entry: time, level, caller, message, named values, stack trace.
#include <chrono>
#include <source_location>
#include <string>
#include <string_view>

#include "log/logger.h"

namespace orvik {

// 2024-01-05T10:20:30.123+0800, local time.
std::string FormatLogTime(std::chrono::system_clock::time_point when);

// The last folder and the file name of the call site with its line: "sync/base_table_down.cpp:42".
std::string CallerOf(const std::source_location& where);

// Named values as one compact JSON object, in their order; texts shortened like messages.
std::string LogFieldsText(const LogFields& fields);

// Everything of an entry after its time and tab: level, caller, message (see LogEntryText), the
// named values as a JSON object when there are any, a line break, then the stack trace lines (may be empty).
std::string FormatLogEntry(std::string_view level, std::string_view message, const LogFields& fields,
                           const std::source_location& where, std::string_view stackTrace);

}  // namespace orvik
