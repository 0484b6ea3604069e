#pragma once
// The local clock at an instant, read from the platform's own zone rules. Wherever an offset
// is written it is the numeric one from here: Windows names its zones in words ("China
// Standard Time", in the ANSI code page), which no reader of ours accepts.
#include <chrono>
#include <ctime>
#include <string>

namespace orvik {

struct LocalClock {
  std::tm fields{};                // the local calendar date and time of day
  std::chrono::minutes offset{0};  // east of UTC
  std::string abbreviation;        // "CST"; empty where the platform has none
};

// Never fails: an instant the zone rules cannot place gets the UTC clock with offset zero,
// which still names the same instant.
LocalClock LocalClockAt(std::chrono::sys_seconds at);

// The instant at which the local clock shows `clock`, whatever its year (the C library's mktime
// ends at 3000-12-31 on Windows). A clock time that a change to summer time skips or shows
// twice gets one of the instants an hour around it.
std::chrono::sys_seconds InstantOfLocalClock(std::chrono::local_seconds clock);

// The clock `offset` east of UTC at `at`, without an abbreviation.
LocalClock FixedOffsetClock(std::chrono::sys_seconds at, std::chrono::minutes offset);

// "+0800", "-0330".
std::string UtcOffsetText(std::chrono::minutes offset);

}  // namespace orvik
