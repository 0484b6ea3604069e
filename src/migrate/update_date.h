#pragma once
// The update date of a client package entry: a date-time with offset, as the database gives
// its text ("2020-05-01 10:00:00.0000000 +08:00").
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvik {

struct UpdateDate {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::string fraction;  // the digits after the point, trailing zeros removed
  int offsetMinutes = 0;
};

std::optional<UpdateDate> ParseUpdateDate(std::string_view text);

// Whether `now` is later than the date's calendar date and clock time, to the second, taken
// as a local time (its offset is not looked at).
bool UpdateDatePassed(const UpdateDate& date, std::chrono::system_clock::time_point now);

// "2020-05-01 10:00:00 +0800 CST": the fraction only when there is one, the zone's
// abbreviation when the local zone has that offset at that moment, else the offset again.
std::string UpdateDateText(const UpdateDate& date);

}  // namespace orvik
