// The update date of the "/migrate" gate: its text forms and the comparison as a local time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "migrate/update_date.h"
#include "support/time_zone.h"

namespace orvik {
namespace {

// The shop's zone, so that the zone's name and the local clock are known.
class UpdateDate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::UseShopTimeZone()) GTEST_SKIP() << "the time zone is not the shops' (+0800)";
  }
};

// Windows has no zone abbreviations: the offset stands in for the name.
#ifdef _WIN32
constexpr std::string_view kShopZoneName = "+0800";
#else
constexpr std::string_view kShopZoneName = "CST";
#endif

TEST_F(UpdateDate, ReadsTheDatabaseTextAndWritesTheReplyForm) {
  const std::string shop = " +0800 " + std::string(kShopZoneName);
  const std::pair<const char*, std::string> cases[] = {
      {"2020-05-01 10:00:00.0000000 +08:00", "2020-05-01 10:00:00" + shop},
      {"2020-05-01 10:00:00.1250000 +08:00", "2020-05-01 10:00:00.125" + shop},
      {"2020-05-01T10:00:00-05:30", "2020-05-01 10:00:00 -0530 -0530"},
      {"2021-12-31 23:59:59 +00:00", "2021-12-31 23:59:59 +0000 +0000"},
      {"4040-05-01 10:00:00 +08:00", "4040-05-01 10:00:00" + shop},
  };
  for (const auto& [stored, reply] : cases) {
    auto date = ParseUpdateDate(stored);
    ASSERT_TRUE(date) << stored;
    EXPECT_EQ(UpdateDateText(*date), reply) << stored;
  }
  for (const char* bad :
       {"", "2020-05-01", "yesterday", "2020-05-01 10:00:00 +8", "2024-13-45 99:00:00 +08:00", "2023-02-29 10:00:00",
        "2020-05-01 24:00:00", "2020-05-01 10:60:00", "2020-05-01 10:00:00 +15:00"})
    EXPECT_FALSE(ParseUpdateDate(bad)) << bad;
}

TEST_F(UpdateDate, ComparedAsLocalTimeToTheSecondWithTheOffsetIgnored) {
  using namespace std::chrono;
  auto date = ParseUpdateDate("2024-03-10 12:30:15.900 -11:00").value();
  const system_clock::time_point due = sys_days{2024y / 3 / 10} + 4h + 30min + 15s;  // 12:30:15 in the shop
  EXPECT_FALSE(UpdateDatePassed(date, due));
  EXPECT_TRUE(UpdateDatePassed(date, due + std::chrono::milliseconds(1)));
  EXPECT_FALSE(UpdateDatePassed(date, due - std::chrono::hours(1)));
}

TEST_F(UpdateDate, AFarDateHasNotPassed) {
  // Past the year 2262 the clock's nanoseconds overflow; such a date must still lie ahead.
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1590969600));
  for (const char* distant : {"4040-05-01 10:00:00 +08:00", "9999-12-31 23:59:59 +00:00"}) {
    EXPECT_FALSE(UpdateDatePassed(ParseUpdateDate(distant).value(), now)) << distant;
  }
}

}  // namespace
}  // namespace orvik
