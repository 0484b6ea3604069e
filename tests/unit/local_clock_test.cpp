// The local clock and its numeric offset, under zones given as POSIX rules so that no zone
// database is needed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/local_clock.h"
#include "support/time_zone.h"

namespace orvik {
namespace {

using namespace std::chrono;

std::string Fields(const std::tm& f) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d wday %d yday %d", f.tm_year + 1900, f.tm_mon + 1,
                f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, f.tm_wday, f.tm_yday);
  return text;
}

TEST(LocalClock, GivesTheZonesClockOffsetAndAbbreviation) {
  struct Case {
    const char* zone;
    sys_seconds at;
    const char* fields;
    const char* offset;
    const char* abbreviation;
  };
  constexpr auto kNewfoundland = "NST3:30NDT,M3.2.0,M11.1.0";
  const Case cases[] = {
      {"CST-8", sys_days{2024y / 1 / 5} + 16h + 30min, "2024-01-06 00:30:00 wday 6 yday 5", "+0800", "CST"},
      {kNewfoundland, sys_days{2024y / 1 / 1} + 12h, "2024-01-01 08:30:00 wday 1 yday 0", "-0330", "NST"},
      {kNewfoundland, sys_days{2024y / 7 / 1} + 12h, "2024-07-01 09:30:00 wday 1 yday 182", "-0230", "NDT"},
      // a minute after the change to summer time
      {kNewfoundland, sys_days{2024y / 3 / 10} + 5h + 31min, "2024-03-10 03:01:00 wday 0 yday 69", "-0230", "NDT"},
      {"<+0545>-5:45", sys_days{2023y / 12 / 31} + 20h, "2024-01-01 01:45:00 wday 1 yday 0", "+0545", "+0545"},
      {"UTC0", sys_days{1970y / 1 / 1}, "1970-01-01 00:00:00 wday 4 yday 0", "+0000", "UTC"},
      {"CST-8", sys_days{9999y / 12 / 31} + 23h, "10000-01-01 07:00:00 wday 6 yday 0", "+0800", "CST"},
  };
  for (const Case& c : cases) {
    if (!test::UseTimeZone(c.zone)) GTEST_SKIP() << "this process cannot choose its time zone";
    const LocalClock clock = LocalClockAt(c.at);
    EXPECT_EQ(Fields(clock.fields), c.fields) << c.zone;
    EXPECT_EQ(UtcOffsetText(clock.offset), c.offset) << c.zone;
    EXPECT_EQ(clock.abbreviation, c.abbreviation) << c.zone;
    // and back from the clock to the instant
    EXPECT_EQ(InstantOfLocalClock(local_seconds{c.at.time_since_epoch() + clock.offset}), c.at) << c.zone;
  }
}

// The clock Windows builds from its zone's offset: across days, leap days and years.
TEST(LocalClock, AFixedOffsetClockFollowsTheCalendar) {
  struct Case {
    sys_seconds at;
    minutes offset;
    const char* fields;
  };
  const Case cases[] = {
      {sys_days{2024y / 2 / 28} + 20h, 480min, "2024-02-29 04:00:00 wday 4 yday 59"},
      {sys_days{2100y / 2 / 28} + 20h, 480min, "2100-03-01 04:00:00 wday 1 yday 59"},
      {sys_days{2000y / 3 / 1} + 1h, -210min, "2000-02-29 21:30:00 wday 2 yday 59"},
      {sys_days{2023y / 12 / 31} + 22h, 345min, "2024-01-01 03:45:00 wday 1 yday 0"},
      {sys_days{2024y / 12 / 31} + 23h + 59min + 59s, 0min, "2024-12-31 23:59:59 wday 2 yday 365"},
      {sys_days{1970y / 1 / 1}, -720min, "1969-12-31 12:00:00 wday 3 yday 364"},
  };
  for (const Case& c : cases) {
    const LocalClock clock = FixedOffsetClock(c.at, c.offset);
    EXPECT_EQ(Fields(clock.fields), c.fields);
    EXPECT_EQ(clock.offset, c.offset);
    EXPECT_TRUE(clock.abbreviation.empty());
  }
  EXPECT_EQ(UtcOffsetText(-30min), "-0030");
  EXPECT_EQ(UtcOffsetText(840min), "+1400");
}

}  // namespace
}  // namespace orvik
