/*
 * Parses date and time text, adds days to it and formats it for the SQL date types. Dates become
 * day counts from 1 January 1900 and times become 100 ns ticks, so AddDays can work on a single
 * integer. FormatDateTime relies on AddDays to carry a rounded fraction into the next second, day
 * or year. ParseDateTime moves one Cursor through the date, then ParseTime, then ParseOffset,
 * which also checks that no text is left over.
 */
#include "sql_datetime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "sql_token.h"

namespace emu {

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86'400;

// Howard Hinnant's civil-date algorithms.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and the leap
  // day comes last.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days before each month, counted from March: 0 for March, 31 for April, 61 for May. Adding -3
  // to an unsigned month wraps around to the right value.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

const int64_t kEpoch1900 = DaysFromCivil(1900, 1, 1);

// `month` must be 1 to 12, as it indexes the array.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

struct Cursor {
  std::string_view text;
  size_t pos = 0;
  bool AtEnd() const { return pos >= text.size(); }
  // Returning '\0' at the end lets callers compare the next character without a separate end
  // check.
  char Peek() const { return AtEnd() ? '\0' : text[pos]; }
  void SkipBlanks() {
    while (!AtEnd() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  }
  // Reads up to maxDigits digits; returns how many were read.
  int Digits(int maxDigits, int64_t& value) {
    int count = 0;
    value = 0;
    while (!AtEnd() && count < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
      value = value * 10 + (text[pos] - '0');
      ++pos;
      ++count;
    }
    return count;
  }
};

// Stops after the time and leaves the rest for ParseOffset. It may have set parts.ticks before
// failing, so callers discard `parts` on false.
bool ParseTime(Cursor& c, DateTimeParts& parts) {
  int64_t h, mi, s = 0;
  if (c.Digits(2, h) == 0 || c.Peek() != ':') return false;
  ++c.pos;
  if (c.Digits(2, mi) != 2) return false;
  if (c.Peek() == ':') {
    ++c.pos;
    if (c.Digits(2, s) != 2) return false;
    if (c.Peek() == '.' || c.Peek() == ',') {
      ++c.pos;
      int64_t fraction = 0;
      int digits = c.Digits(7, fraction);
      int64_t ignored;
      c.Digits(100, ignored);  // digits beyond 100 ns are dropped
      // Scales a short fraction to ticks: ".5" is read as 5 with one digit and becomes 5000000.
      for (int i = digits; i < 7; ++i) fraction *= 10;
      parts.ticks = fraction;
    }
  }
  c.SkipBlanks();
  std::string_view rest = c.text.substr(c.pos);
  if (rest.size() >= 2 && (EqualsIgnoreCase(rest.substr(0, 2), "AM") || EqualsIgnoreCase(rest.substr(0, 2), "PM"))) {
    bool pm = EqualsIgnoreCase(rest.substr(0, 2), "PM");
    if (h > 12) return false;
    // 12 AM is hour 0 and 12 PM is hour 12, so 12 turns into 0 before the afternoon hours are
    // added.
    if (h == 12) h = 0;
    if (pm) h += 12;
    c.pos += 2;
  }
  if (h > 23 || mi > 59 || s > 59) return false;
  parts.hour = static_cast<int>(h);
  parts.minute = static_cast<int>(mi);
  parts.second = static_cast<int>(s);
  return true;
}

// No offset at all is a success and leaves offsetMinutes unset. Any text after the offset other
// than blanks makes the whole parse fail.
bool ParseOffset(Cursor& c, DateTimeParts& parts) {
  c.SkipBlanks();
  if (c.AtEnd()) return true;
  if (c.Peek() == 'Z' || c.Peek() == 'z') {
    ++c.pos;
    parts.offsetMinutes = 0;
    return c.AtEnd();
  }
  if (c.Peek() != '+' && c.Peek() != '-') return false;
  int sign = c.Peek() == '-' ? -1 : 1;
  ++c.pos;
  int64_t h, m = 0;
  if (c.Digits(2, h) != 2) return false;
  if (c.Peek() == ':') {
    ++c.pos;
    if (c.Digits(2, m) != 2) return false;
  }
  if (h > 14 || m > 59) return false;
  // The sign covers hours and minutes together: -05:30 gives -330.
  parts.offsetMinutes = sign * static_cast<int>(h * 60 + m);
  c.SkipBlanks();
  return c.AtEnd();
}

}  // namespace

int64_t DaysSince1900(int year, int month, int day) { return DaysFromCivil(year, month, day) - kEpoch1900; }

DateTimeParts FromDaysSince1900(int64_t days) {
  DateTimeParts parts;
  CivilFromDays(days + kEpoch1900, parts.year, parts.month, parts.day);
  return parts;
}

std::optional<DateTimeParts> ParseDateTime(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  Cursor c{text};
  DateTimeParts parts;
  int64_t first;
  // The number of leading digits picks the format: eight for 20240315, four and a separator for
  // year first, one or two and a separator for month first.
  int firstDigits = c.Digits(8, first);
  if (firstDigits == 0) return std::nullopt;
  if (c.Peek() == ':') {  // time only
    // The hour has already been consumed, so go back and let ParseTime read it. The date fields
    // keep their defaults.
    c.pos = 0;
    if (!ParseTime(c, parts) || !ParseOffset(c, parts)) return std::nullopt;
    return parts;
  }
  int64_t year, month, day;
  if (firstDigits == 8) {
    year = first / 10000;
    month = first / 100 % 100;
    day = first % 100;
  } else if (firstDigits == 4 && (c.Peek() == '-' || c.Peek() == '/' || c.Peek() == '.')) {
    char separator = c.Peek();
    year = first;
    ++c.pos;
    if (c.Digits(2, month) == 0 || c.Peek() != separator) return std::nullopt;
    ++c.pos;
    if (c.Digits(2, day) == 0) return std::nullopt;
  } else if (firstDigits <= 2 && (c.Peek() == '/' || c.Peek() == '-' || c.Peek() == '.')) {
    // month/day/year, the us_english default order
    char separator = c.Peek();
    month = first;
    ++c.pos;
    if (c.Digits(2, day) == 0 || c.Peek() != separator) return std::nullopt;
    ++c.pos;
    if (c.Digits(4, year) != 4) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // The month is checked before DaysInMonth is called, which would otherwise index outside its
  // table.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(static_cast<int>(year), static_cast<int>(month)))
    return std::nullopt;
  parts.year = static_cast<int>(year);
  parts.month = static_cast<int>(month);
  parts.day = static_cast<int>(day);
  // After a T a time is required. After blanks it is read only if a digit follows, so an offset
  // may come straight after the date.
  if (c.Peek() == 'T' || c.Peek() == 't') {
    ++c.pos;
    if (!ParseTime(c, parts)) return std::nullopt;
  } else {
    c.SkipBlanks();
    if (!c.AtEnd() && c.Peek() >= '0' && c.Peek() <= '9' && !ParseTime(c, parts)) return std::nullopt;
  }
  if (!ParseOffset(c, parts)) return std::nullopt;
  return parts;
}

DateTimeParts AddDays(const DateTimeParts& parts, double days) {
  int64_t base = DaysSince1900(parts.year, parts.month, parts.day) * kTicksPerDay +
                 (parts.hour * 3600LL + parts.minute * 60LL + parts.second) * kTicksPerSecond + parts.ticks;
  // Only the added amount passes through floating point; the starting value stays an exact
  // integer.
  int64_t total = base + static_cast<int64_t>(std::llround(days * static_cast<double>(kTicksPerDay)));
  // Rounds down rather than toward zero, so the time of day is never negative: a total of -1 tick
  // gives day -1 and 23:59:59.9999999.
  int64_t dayPart = total >= 0 ? total / kTicksPerDay : -((-total + kTicksPerDay - 1) / kTicksPerDay);
  int64_t rest = total - dayPart * kTicksPerDay;
  DateTimeParts out = FromDaysSince1900(dayPart);
  out.ticks = rest % kTicksPerSecond;
  int64_t seconds = rest / kTicksPerSecond;
  out.hour = static_cast<int>(seconds / 3600);
  out.minute = static_cast<int>(seconds / 60 % 60);
  out.second = static_cast<int>(seconds % 60);
  out.offsetMinutes = parts.offsetMinutes;
  return out;
}

std::string FormatDateTime(DateTimeParts parts, DateTimeForm form, int fractionDigits) {
  if (form == DateTimeForm::DateTime) {
    // datetime keeps 1/300 s: round the fraction to that grid.
    int64_t units = std::llround(static_cast<double>(parts.ticks) * 300.0 / 1e7);
    // Goes from 1/300 s units to whole milliseconds: .005 is 1.5 units, rounded to 2, which is
    // 6.67 ms and prints as .007. A fraction of .999 reaches 300 units, a full second that AddDays
    // carries.
    int64_t roundedTicks = std::llround(static_cast<double>(units) * 1000.0 / 300.0) * 10'000;
    DateTimeParts whole = parts;
    whole.ticks = 0;
    parts = AddDays(whole, static_cast<double>(roundedTicks) / static_cast<double>(kTicksPerDay));
    fractionDigits = 3;
  } else if (form == DateTimeForm::SmallDateTime) {
    DateTimeParts whole = parts;
    whole.second = 0;
    whole.ticks = 0;
    // Rounds to the nearest minute, with 30 seconds going up, so 23:59:30 becomes 00:00 of the
    // next day.
    bool up = parts.second * kTicksPerSecond + parts.ticks >= 30 * kTicksPerSecond;
    parts = up ? AddDays(whole, 1.0 / 1440.0) : whole;
    fractionDigits = 0;
  } else if (fractionDigits < 7) {
    int64_t unit = 1;
    for (int i = fractionDigits; i < 7; ++i) unit *= 10;
    // Rounds half up. With three digits `unit` is 10000, so 1235678 ticks become 1240000; 9996000
    // ticks become a full second, which the branch below carries.
    int64_t rounded = (parts.ticks + unit / 2) / unit * unit;
    if (rounded >= kTicksPerSecond) {
      DateTimeParts whole = parts;
      whole.ticks = 0;
      parts = AddDays(whole, 1.0 / 86400.0);
    } else {
      parts.ticks = rounded;
    }
  }
  char buffer[64];
  std::string out;
  if (form != DateTimeForm::Time) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", parts.year, parts.month, parts.day);
    out = buffer;
    if (form == DateTimeForm::Date) return out;
    out += ' ';
  }
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", parts.hour, parts.minute, parts.second);
  out += buffer;
  if (fractionDigits > 0) {
    // All seven digits are printed with leading zeros and then cut, so 50000 ticks at three digits
    // give "005". fractionDigits must not exceed 7.
    std::snprintf(buffer, sizeof buffer, "%07lld", static_cast<long long>(parts.ticks));
    out += '.';
    out.append(buffer, static_cast<size_t>(fractionDigits));
  }
  if (form == DateTimeForm::DateTimeOffset) {
    int offset = parts.offsetMinutes.value_or(0);
    // The sign comes from the whole offset and the parts from its absolute value, so -30 prints as
    // -00:30.
    std::snprintf(buffer, sizeof buffer, " %c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                  std::abs(offset) % 60);
    out += buffer;
  }
  return out;
}

// Gives local time and leaves offsetMinutes unset, which FormatDateTime prints as +00:00.
DateTimeParts Now() {
  auto now = std::chrono::system_clock::now();
  auto sinceEpoch = now.time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
  std::time_t t = static_cast<std::time_t>(seconds.count());
  std::tm local{};
  localtime_r(&t, &local);  // the emulator is built for Linux only
  DateTimeParts parts;
  parts.year = local.tm_year + 1900;
  parts.month = local.tm_mon + 1;
  parts.day = local.tm_mday;
  parts.hour = local.tm_hour;
  parts.minute = local.tm_min;
  parts.second = local.tm_sec;
  parts.ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count() / 100;
  return parts;
}

}  // namespace emu
