#include "update_date.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>

#include "platform/local_clock.h"

namespace orvik {
namespace {

bool ReadNumber(std::string_view text, size_t at, size_t digits, int& out) {
  if (at + digits > text.size()) return false;
  auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + digits, out);
  // Demanding that the parse ends at the last digit refuses a field such as "1x", which from_chars
  // alone would accept as 1.
  return ec == std::errc() && end == text.data() + at + digits;
}

// The date's clock counted on the civil calendar, whatever its year: the C library's mktime
// ends at 3000-12-31 on Windows.
std::chrono::local_seconds LocalSeconds(const UpdateDate& date) {
  using namespace std::chrono;
  return local_days{year{date.year} / date.month / date.day} + hours{date.hour} + minutes{date.minute} +
         seconds{date.second};
}

// A date the calendar has: counting days would otherwise quietly roll "2024-13-45" into another day.
bool IsRealDate(const UpdateDate& d) {
  using namespace std::chrono;
  return year_month_day{year{d.year} / d.month / d.day}.ok() && d.hour < 24 && d.minute < 60 && d.second < 60;
}

}  // namespace

std::optional<UpdateDate> ParseUpdateDate(std::string_view text) {
  UpdateDate d;
  // "YYYY-MM-DD hh:mm:ss" or with "T" between date and time
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || (text[10] != ' ' && text[10] != 'T') || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  if (!ReadNumber(text, 0, 4, d.year) || !ReadNumber(text, 5, 2, d.month) || !ReadNumber(text, 8, 2, d.day) ||
      !ReadNumber(text, 11, 2, d.hour) || !ReadNumber(text, 14, 2, d.minute) || !ReadNumber(text, 17, 2, d.second))
    return std::nullopt;
  if (!IsRealDate(d)) return std::nullopt;
  size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    size_t start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    // Trailing zeros go, so "0500000" is kept as "05" and "0000000" becomes empty, which
    // UpdateDateText prints as no fraction.
    d.fraction = std::string(text.substr(start, at - start));
    while (!d.fraction.empty() && d.fraction.back() == '0') d.fraction.pop_back();
  }
  while (at < text.size() && text[at] == ' ') ++at;
  // Z means offset 0, the default; a text without any offset ends with the same value.
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) return d;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int hours = 0, minutes = 0;
    if (!ReadNumber(text, at + 1, 2, hours)) return std::nullopt;
    // Accepts both "+08:00" and "+0800": the minutes start one place later when a colon follows
    // the hours.
    size_t minuteAt = at + 3 < text.size() && text[at + 3] == ':' ? at + 4 : at + 3;
    if (!ReadNumber(text, minuteAt, 2, minutes) || hours > 14 || minutes >= 60) return std::nullopt;
    // The sign applies to hours and minutes together: "-03:30" gives -210.
    d.offsetMinutes = (text[at] == '-' ? -1 : 1) * (hours * 60 + minutes);
  }
  return d;
}

bool UpdateDatePassed(const UpdateDate& date, std::chrono::system_clock::time_point now) {
  // Compared in whole seconds: a far date (past the year 2262) overflows the clock's nanoseconds.
  using namespace std::chrono;
  const sys_seconds nowSeconds = floor<seconds>(now);
  const local_seconds localNow{nowSeconds.time_since_epoch() + LocalClockAt(nowSeconds).offset};
  const local_seconds due = LocalSeconds(date);
  return localNow > due || (localNow == due && now != nowSeconds);
}

std::string UpdateDateText(const UpdateDate& date) {
  const std::chrono::minutes offset{date.offsetMinutes};
  const std::string numericOffset = UtcOffsetText(offset);
  const LocalClock local = LocalClockAt(std::chrono::sys_seconds{LocalSeconds(date).time_since_epoch() - offset});
  const std::string zone = local.offset == offset && !local.abbreviation.empty() ? local.abbreviation : numericOffset;
  std::string clock = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", date.year, date.month, date.day,
                                  date.hour, date.minute, date.second);
  if (!date.fraction.empty()) clock += "." + date.fraction;
  return clock + " " + numericOffset + " " + zone;
}

}  // namespace orvik
