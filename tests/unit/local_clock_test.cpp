// The local clock and its numeric offset, under zones given as POSIX rules so that no zone
// database is needed.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/local_clock.h"

namespace orvik {
namespace {

using namespace std::chrono;

std::string Fields(const std::tm& f) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d wday %d yday %d", f.tm_year + 1900, f.tm_mon + 1,
                f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, f.tm_wday, f.tm_yday);
  return text;
}

class LocalClockTest : public ::testing::Test {
 protected:
  void TearDown() override { InZone("CST-8"); }
  static void InZone(const char* rule) {
    setenv("TZ", rule, 1);
    tzset();
  }
};

TEST_F(LocalClockTest, GivesTheZonesClockOffsetAndAbbreviation) {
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
      {"<+0545>-5:45", sys_days{2023y / 12 / 31} + 20h, "2024-01-01 01:45:00 wday 1 yday 0", "+0545", "+0545"},
      {"UTC0", sys_days{1970y / 1 / 1}, "1970-01-01 00:00:00 wday 4 yday 0", "+0000", "UTC"},
      {"CST-8", sys_days{9999y / 12 / 31} + 23h, "10000-01-01 07:00:00 wday 6 yday 0", "+0800", "CST"},
  };
  for (const Case& c : cases) {
    InZone(c.zone);
    const LocalClock clock = LocalClockAt(c.at);
    EXPECT_EQ(Fields(clock.fields), c.fields) << c.zone;
    EXPECT_EQ(UtcOffsetText(clock.offset), c.offset) << c.zone;
    EXPECT_EQ(clock.abbreviation, c.abbreviation) << c.zone;
  }
}

// The clock Windows builds from its zone's offset must agree with the C library's calendar.
TEST_F(LocalClockTest, AFixedOffsetClockMatchesTheCalendar) {
  const sys_seconds instants[] = {sys_days{2024y / 2 / 29} + 23h + 59min + 59s, sys_days{2023y / 12 / 31} + 22h,
                                  sys_days{2000y / 3 / 1}, sys_days{1969y / 12 / 31} + 23h,
                                  sys_days{2100y / 2 / 28} + 20h};
  for (const sys_seconds at : instants) {
    for (const minutes offset : {0min, 480min, -210min, 345min, -720min}) {
      const std::time_t shifted = (at + offset).time_since_epoch().count();
      std::tm expected{};
      ASSERT_NE(gmtime_r(&shifted, &expected), nullptr);
      const LocalClock clock = FixedOffsetClock(at, offset);
      EXPECT_EQ(Fields(clock.fields), Fields(expected)) << shifted << " " << offset.count();
      EXPECT_EQ(clock.offset, offset);
      EXPECT_TRUE(clock.abbreviation.empty());
    }
  }
  EXPECT_EQ(UtcOffsetText(-30min), "-0030");
  EXPECT_EQ(UtcOffsetText(840min), "+1400");
}

}  // namespace
}  // namespace orvik
