#pragma once
// Where the log files live and how they are named: synclogs/log20240105.log.
#include <chrono>
#include <string>

namespace orvik {

inline constexpr const char* LogSavePath = "synclogs/";
inline constexpr const char* LogSaveName = "log";
inline constexpr const char* LogFileExt = "log";

// The log file for the local date of `when`.
std::string LogFileFullPathFor(std::chrono::system_clock::time_point when);

}  // namespace orvik
