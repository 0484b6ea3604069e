// Times on Windows: the zone's offset as a number wherever one is written, and dates far past
// the end of the C library's calendar.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <regex>
#include <string>

#include "log/log_line.h"
#include "migrate/update_date.h"
#include "platform/local_clock.h"

namespace orvik {
namespace {

using namespace std::chrono;

TEST(LocalClock, TheOffsetIsWindowsOwnAndWrittenAsANumber) {
  TIME_ZONE_INFORMATION zone{};
  const DWORD kind = GetTimeZoneInformation(&zone);
  ASSERT_NE(kind, TIME_ZONE_ID_INVALID);
  const minutes offset{-(zone.Bias + (kind == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : zone.StandardBias))};
  const sys_seconds now = floor<seconds>(system_clock::now());
  EXPECT_EQ(LocalClockAt(now).offset, offset);

  const std::string logTime = FormatLogTime(now);
  EXPECT_TRUE(std::regex_match(logTime, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000[+-]\d{4})"))) << logTime;
  EXPECT_TRUE(logTime.ends_with(UtcOffsetText(offset))) << logTime;

  // The C library's calendar ends with the year 3000; Windows' own goes on.
  const sys_seconds distantDay = sys_days{9999y / 12 / 31} + 12h;
  const LocalClock farClock = LocalClockAt(distantDay);
  EXPECT_EQ(farClock.fields.tm_year + 1900, 9999);
  EXPECT_LT(std::chrono::abs(farClock.offset), 15h);
  for (const sys_seconds at : {now, distantDay}) {
    const LocalClock local = LocalClockAt(at);
    EXPECT_EQ(InstantOfLocalClock(local_seconds{at.time_since_epoch() + local.offset}), at);
  }
}

TEST(UpdateDate, AFarDateLiesAheadAndTheReplyNamesNoZoneInWords) {
  const auto now = system_clock::now();
  for (const char* distant : {"3001-01-01 00:00:00 +08:00", "9999-12-31 23:59:59 +08:00"})
    EXPECT_FALSE(UpdateDatePassed(ParseUpdateDate(distant).value(), now)) << distant;
  EXPECT_TRUE(UpdateDatePassed(ParseUpdateDate("2020-05-01 10:00:00 +08:00").value(), now));
  EXPECT_EQ(UpdateDateText(ParseUpdateDate("2020-05-01 10:00:00.0000000 +08:00").value()),
            "2020-05-01 10:00:00 +0800 +0800");
}

}  // namespace
}  // namespace orvik
