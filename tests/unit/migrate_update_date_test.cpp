// The update date of the "/migrate" gate: its text forms and the comparison as a local time.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "migrate/update_date.h"

namespace orvik {
namespace {

// Zeros at the end of the fraction are dropped: .1250000 becomes .125 and .0000000 disappears.
// Only the start of the reply is compared, up to the blank after the offset.
TEST(UpdateDate, ReadsTheDatabaseTextAndWritesTheReplyForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"2020-05-01 10:00:00.0000000 +08:00", "2020-05-01 10:00:00 +0800 "},
      {"2020-05-01 10:00:00.1250000 +08:00", "2020-05-01 10:00:00.125 +0800 "},
      {"2020-05-01T10:00:00-05:30", "2020-05-01 10:00:00 -0530 "},
      {"2021-12-31 23:59:59 +00:00", "2021-12-31 23:59:59 +0000 "},
      {"4040-05-01 10:00:00 +08:00", "4040-05-01 10:00:00 +0800 "},
  };
  for (auto [stored, reply] : cases) {
    auto date = ParseUpdateDate(stored);
    ASSERT_TRUE(date) << stored;
    EXPECT_TRUE(UpdateDateText(*date).starts_with(reply)) << UpdateDateText(*date);
  }
  for (const char* bad :
       {"", "2020-05-01", "yesterday", "2020-05-01 10:00:00 +8", "2024-13-45 99:00:00 +08:00", "2023-02-29 10:00:00",
        "2020-05-01 24:00:00", "2020-05-01 10:60:00", "2020-05-01 10:00:00 +15:00"})
    EXPECT_FALSE(ParseUpdateDate(bad)) << bad;
}

TEST(UpdateDate, ComparedAsLocalTimeToTheSecondWithTheOffsetIgnored) {
  // The fraction and the offset are there to be ignored: the moment is due at 12:30:15 local time.
  auto date = ParseUpdateDate("2024-03-10 12:30:15.900 -11:00").value();
  std::tm local{};
  local.tm_year = 124;
  local.tm_mon = 2;
  local.tm_mday = 10;
  local.tm_hour = 12;
  local.tm_min = 30;
  local.tm_sec = 15;
  // -1 lets mktime work out whether summer time applies.
  local.tm_isdst = -1;
  const auto due = std::chrono::system_clock::from_time_t(std::mktime(&local));
  // The comparison is strict, so the exact second has not passed yet. One millisecond later it
  // has, although .900 would still lie ahead if the fraction counted.
  EXPECT_FALSE(UpdateDatePassed(date, due));
  EXPECT_TRUE(UpdateDatePassed(date, due + std::chrono::milliseconds(1)));
  EXPECT_FALSE(UpdateDatePassed(date, due - std::chrono::hours(1)));
}

TEST(UpdateDate, AFarDateHasNotPassed) {
  // Past the year 2262 the clock's nanoseconds overflow; such a date must still lie ahead.
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1590969600));
  // Both dates parse, so the comparison itself has to cope with them.
  for (const char* far : {"4040-05-01 10:00:00 +08:00", "9999-12-31 23:59:59 +00:00"}) {
    EXPECT_FALSE(UpdateDatePassed(ParseUpdateDate(far).value(), now)) << far;
  }
}

}  // namespace
}  // namespace orvik
