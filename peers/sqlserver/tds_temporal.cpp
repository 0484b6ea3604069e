/*
 * Converts between date and time text and plain counts: days since 0001-01-01 and 100 ns ticks
 * since midnight. ParseTemporal trims the text, then passes one Scanner through the date, time and
 * offset parsers, each continuing where the one before stopped and filling its share of the same
 * Temporal. The Format functions go the other way. Both calendar conversions count years from
 * March, which puts the leap day at the end of the year.
 */
#include "tds_temporal.h"

#include <cstdio>

namespace emu {

namespace {

// Days from 0001-01-01 to 1970-01-01 in the proleptic Gregorian calendar.
constexpr int64_t kDaysTo1970 = 719'162;

struct Civil {
  int64_t year;
  unsigned month, day;
};

// Splits the days into 400-year eras of 146,097 days, then into a year and month counted from
// March. Day 0 gives z = 306, era 0, year 0 and day-of-year 306, so mp = 10 and d = 1; that is
// January, which belongs to the next civil year, hence 0001-01-01.
Civil CivilFromDays(int64_t daysSince1) {
  int64_t z = daysSince1 - kDaysTo1970 + 719'468;
  // Subtracting 146,096 first makes the division round down for negative z as well.
  int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  unsigned doe = static_cast<unsigned>(z - era * 146'097);
  unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  int64_t y = static_cast<int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
unsigned DaysInMonth(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// A cursor over the text that moves forward only. Peek gives '\0' at the end, so Take of an
// ordinary character simply fails there. Digits keeps what it consumed even when it finds too few,
// so a failed parse has to be abandoned, not retried.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  bool AtEnd() const { return i_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[i_]; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++i_;
    return true;
  }
  // Exactly `min`..`max` digits.
  std::optional<int64_t> Digits(size_t min, size_t max, size_t* count = nullptr) {
    int64_t v = 0;
    size_t n = 0;
    while (n < max && !AtEnd() && s_[i_] >= '0' && s_[i_] <= '9') v = v * 10 + (s_[i_++] - '0'), ++n;
    if (count) *count = n;
    if (n < min) return std::nullopt;
    return v;
  }
  void SkipSpaces() {
    while (Peek() == ' ') ++i_;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

bool ParseDatePart(Scanner& sc, Temporal& t) {
  auto y = sc.Digits(4, 4);
  if (!y || !sc.Take('-')) return false;
  auto m = sc.Digits(1, 2);
  if (!m || !sc.Take('-')) return false;
  auto d = sc.Digits(1, 2);
  // The month is checked before DaysInMonth is called, which keeps its table index in range.
  if (!d || *y < 1 || *m < 1 || *m > 12 || *d < 1 || *d > DaysInMonth(*y, static_cast<unsigned>(*m))) return false;
  t.days = DaysFromCivil(*y, static_cast<unsigned>(*m), static_cast<unsigned>(*d));
  t.hasDate = true;
  return true;
}

bool ParseTimePart(Scanner& sc, Temporal& t) {
  auto h = sc.Digits(1, 2);
  if (!h || !sc.Take(':')) return false;
  auto mi = sc.Digits(2, 2);
  if (!mi) return false;
  int64_t s = 0;
  int64_t fraction = 0;
  if (sc.Take(':')) {
    auto sec = sc.Digits(2, 2);
    if (!sec) return false;
    s = *sec;
    if (sc.Take('.')) {
      size_t n = 0;
      // With a minimum of 0 this yields a value even when no digit follows the point.
      auto f = sc.Digits(0, 7, &n);
      fraction = *f;
      // Scales the digits read to 100 ns units: ".5" has n = 1, so 5 is multiplied by ten six
      // times to 5,000,000.
      for (size_t k = n; k < 7; ++k) fraction *= 10;
      sc.Digits(0, 100);  // digits past 100 ns are below the wire's resolution
    }
  }
  if (*h > 23 || *mi > 59 || s > 59) return false;
  t.ticks = ((*h * 60 + *mi) * 60 + s) * kTicksPerSecond + fraction;
  t.hasTime = true;
  return true;
}

// Also checks that the text ends here, so trailing characters make the whole parse fail. "+08:00"
// gives 480 and "-05:30" gives -330; no offset or "Z" leaves 0.
bool ParseOffsetPart(Scanner& sc, Temporal& t) {
  sc.SkipSpaces();
  if (sc.AtEnd()) return true;
  if (sc.Take('Z')) return sc.AtEnd();
  int sign = sc.Take('-') ? -1 : (sc.Take('+'), 1);
  auto h = sc.Digits(1, 2);
  if (!h || !sc.Take(':')) return false;
  auto m = sc.Digits(2, 2);
  if (!m || *h > 14 || *m > 59 || !sc.AtEnd()) return false;
  t.offsetMinutes = sign * static_cast<int>(*h * 60 + *m);
  return true;
}

}  // namespace

// Inverse of CivilFromDays. For 1900-01-01 the March year is 1899: era 4, yoe 299, doy 306, doe
// 109,513, and the sum comes to 693,595, which equals kDaysTo1900.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + static_cast<int64_t>(doe) - 719'468 + kDaysTo1970;
}

std::optional<Temporal> ParseTemporal(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  Temporal t;
  Scanner sc(text);
  // A four-digit year puts a dash at index 4, where "12:30:00" has a digit.
  bool dateFirst = text.size() >= 5 && text[4] == '-';
  if (dateFirst) {
    if (!ParseDatePart(sc, t)) return std::nullopt;
    // A date may stand alone, leaving hasTime false and ticks 0, but after a space or T a time
    // must follow.
    if (sc.Take(' ') || sc.Take('T')) {
      sc.SkipSpaces();
      if (!ParseTimePart(sc, t)) return std::nullopt;
    }
  } else if (!ParseTimePart(sc, t)) {
    return std::nullopt;
  }
  if (!ParseOffsetPart(sc, t)) return std::nullopt;
  return t;
}

std::string FormatDate(int64_t days) {
  Civil c = CivilFromDays(days);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(c.year), c.month, c.day);
  return buf;
}

std::string FormatTime(int64_t ticks, int fractionDigits) {
  int64_t seconds = ticks / kTicksPerSecond;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  std::string out = buf;
  if (fractionDigits > 0) {
    // Padding to seven digits keeps leading zeros; cutting the string then truncates rather than
    // rounds, so fractionDigits may be at most 7.
    std::snprintf(buf, sizeof buf, "%07lld", static_cast<long long>(ticks % kTicksPerSecond));
    out += '.';
    out.append(buf, static_cast<size_t>(fractionDigits));
  }
  return out;
}

std::string FormatOffset(int offsetMinutes) {
  char buf[16];
  // The sign is printed separately because -30 minutes has an hour part of 0 and must still read
  // "-00:30".
  int a = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', a / 60, a % 60);
  return buf;
}

}  // namespace emu
