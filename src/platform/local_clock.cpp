#include "platform/local_clock.h"

#include <fmt/format.h>

namespace orvik {

LocalClock FixedOffsetClock(std::chrono::sys_seconds at, std::chrono::minutes offset) {
  using namespace std::chrono;
  const auto local = at + offset;
  const sys_days day = floor<days>(local);
  const year_month_day date{day};
  const hh_mm_ss time{local - day};
  LocalClock clock;
  clock.offset = offset;
  std::tm& f = clock.fields;
  f.tm_year = static_cast<int>(date.year()) - 1900;
  f.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  f.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  f.tm_hour = static_cast<int>(time.hours().count());
  f.tm_min = static_cast<int>(time.minutes().count());
  f.tm_sec = static_cast<int>(time.seconds().count());
  f.tm_wday = static_cast<int>(weekday{day}.c_encoding());
  f.tm_yday = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
  f.tm_isdst = -1;
  return clock;
}

std::chrono::sys_seconds InstantOfLocalClock(std::chrono::local_seconds clock) {
  using namespace std::chrono;
  // The offset at the clock time read as UTC is off by at most one change of offset, which the
  // second look corrects.
  const sys_seconds asUtc{clock.time_since_epoch()};
  const sys_seconds guess = asUtc - LocalClockAt(asUtc).offset;
  return asUtc - LocalClockAt(guess).offset;
}

std::string UtcOffsetText(std::chrono::minutes offset) {
  const auto whole = offset < std::chrono::minutes::zero() ? -offset.count() : offset.count();
  return fmt::format("{}{:02d}{:02d}", offset.count() < 0 ? '-' : '+', whole / 60, whole % 60);
}

}  // namespace orvik
