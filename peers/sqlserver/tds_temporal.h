#pragma once
// Dates and times between the engine's text forms and the wire's day and tick counts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace emu {

struct Temporal {
  int64_t days = 0;         // since 0001-01-01
  int64_t ticks = 0;        // 100 ns units since midnight
  int offsetMinutes = 0;    // datetimeoffset only: the local time is days/ticks + offset
  bool hasDate = false;
  bool hasTime = false;
};

inline constexpr int64_t kTicksPerSecond = 10'000'000;
inline constexpr int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
// Days from 0001-01-01 to 1900-01-01, the epoch of datetime and smalldatetime.
inline constexpr int64_t kDaysTo1900 = 693'595;

// Parses "YYYY-MM-DD", "hh:mm:ss[.fffffff]", "YYYY-MM-DD hh:mm:ss[.f...]" ('T' allowed) with an
// optional " +hh:mm" offset. Extra fraction digits beyond 7 are cut.
std::optional<Temporal> ParseTemporal(std::string_view text);

// Local date and time of `days`/`ticks` (which may be UTC plus an offset, normalised here).
std::string FormatDate(int64_t days);
std::string FormatTime(int64_t ticks, int fractionDigits);
std::string FormatOffset(int offsetMinutes);

int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);

}  // namespace emu
