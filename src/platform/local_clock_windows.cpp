#include <windows.h>

#include "platform/local_clock.h"

namespace orvik {

// Windows' own zone rules, not msvcrt's: its localtime ends at the year 3000 and its zone is
// known only by name. Windows gives no abbreviations.
LocalClock LocalClockAt(std::chrono::sys_seconds at) {
  using namespace std::chrono;
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{at - day};
  const int yearNumber = static_cast<int>(date.year());
  TIME_ZONE_INFORMATION zone{};
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  // SYSTEMTIME holds the years 1601 to 30827. The zone's rules of that year where Windows keeps
  // them, else today's.
  if (yearNumber < 1601 || yearNumber > 30827) return FixedOffsetClock(at, minutes::zero());
  if (!GetTimeZoneInformationForYear(static_cast<USHORT>(yearNumber), nullptr, &zone) &&
      GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID)
    return FixedOffsetClock(at, minutes::zero());
  utc.wYear = static_cast<WORD>(yearNumber);
  utc.wMonth = static_cast<WORD>(static_cast<unsigned>(date.month()));
  utc.wDay = static_cast<WORD>(static_cast<unsigned>(date.day()));
  utc.wDayOfWeek = static_cast<WORD>(weekday{day}.c_encoding());
  utc.wHour = static_cast<WORD>(time.hours().count());
  utc.wMinute = static_cast<WORD>(time.minutes().count());
  utc.wSecond = static_cast<WORD>(time.seconds().count());
  if (!SystemTimeToTzSpecificLocalTime(&zone, &utc, &local)) return FixedOffsetClock(at, minutes::zero());
  const sys_seconds clock = sys_days{year{local.wYear} / local.wMonth / local.wDay} + hours{local.wHour} +
                            minutes{local.wMinute} + seconds{local.wSecond};
  return FixedOffsetClock(at, duration_cast<minutes>(clock - at));
}

}  // namespace orvik
