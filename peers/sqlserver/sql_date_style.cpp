/*
 * Writes date parts as text for a CONVERT style number. The number is split into a layout code and
 * a choice of two or four year digits, and one switch then picks the layout. Small helpers supply
 * the month-name form and the fraction, whose length depends on the column type.
 */
#include "sql_date_style.h"

#include <fmt/format.h>

namespace emu {

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Fraction digits the type keeps: datetime three, smalldatetime none, the others their precision.
int FractionDigits(const ColumnType& type) {
  if (type.type == SqlType::DateTime) return 3;
  if (type.type == SqlType::SmallDateTime || type.type == SqlType::Date) return 0;
  return type.precision > 0 ? type.precision : 7;
}

// Ticks are padded to seven digits first so that leading zeros survive: 50000 ticks become
// 0050000, and three digits of that give .005. Surplus digits are cut off, not rounded.
std::string Fraction(const DateTimeParts& p, int digits) {
  if (digits == 0) return "";
  std::string ticks = fmt::format("{:07}", p.ticks);
  return "." + ticks.substr(0, static_cast<size_t>(digits));
}

// 'Jan  5 2024 10:20AM', the default style of datetime and smalldatetime.
std::string MonthDayYearTime(const DateTimeParts& p) {
  // Hour 0 prints as 12AM, 12 as 12PM and 13 as 1PM. The month must be 1 to 12, since it indexes
  // kMonths unchecked.
  int hour = p.hour % 12 == 0 ? 12 : p.hour % 12;
  return fmt::format("{} {:>2} {} {:>2}:{:02}{}", kMonths[p.month - 1], p.day, p.year, hour, p.minute,
                     p.hour < 12 ? "AM" : "PM");
}

}  // namespace

std::optional<std::string> StyledDateTime(const DateTimeParts& p, int style, const ColumnType& type) {
  bool century = style >= 100 || style == 20 || style == 21 || style == 23 || style == 25 || style == 126 ||
                 style == 127 || style == 0;
  // Styles 1 and 101 share a case and differ only in the year: 01/05/24 against 01/05/2024.
  int code = style >= 100 && style < 200 ? style - 100 : style;
  std::string year = century ? fmt::format("{:04}", p.year) : fmt::format("{:02}", p.year % 100);
  std::string time = fmt::format("{:02}:{:02}:{:02}", p.hour, p.minute, p.second);
  int digits = FractionDigits(type);
  // Less 100, styles 126 and 127 would become 26 and 27, which have no case, so they are matched
  // whole.
  switch (style == 126 || style == 127 ? style : code) {
    case 0:
      if (style == 100 || type.type == SqlType::DateTime || type.type == SqlType::SmallDateTime)
        return MonthDayYearTime(p);
      return std::string();
    case 1: return fmt::format("{:02}/{:02}/{}", p.month, p.day, year);
    case 2: return fmt::format("{}.{:02}.{:02}", year, p.month, p.day);
    case 3: return fmt::format("{:02}/{:02}/{}", p.day, p.month, year);
    case 4: return fmt::format("{:02}.{:02}.{}", p.day, p.month, year);
    case 5: return fmt::format("{:02}-{:02}-{}", p.day, p.month, year);
    case 8:
    case 24: return time;
    case 10: return fmt::format("{:02}-{:02}-{}", p.month, p.day, year);
    case 11: return fmt::format("{}/{:02}/{:02}", year, p.month, p.day);
    case 12: return fmt::format("{}{:02}{:02}", year, p.month, p.day);
    case 20: return fmt::format("{:04}-{:02}-{:02} {}", p.year, p.month, p.day, time);
    case 21:
    case 25: return fmt::format("{:04}-{:02}-{:02} {}{}", p.year, p.month, p.day, time, Fraction(p, digits));
    case 23: return fmt::format("{:04}-{:02}-{:02}", p.year, p.month, p.day);
    case 126:
    case 127: {
      // The fraction only when there is one.
      std::string fraction = p.ticks == 0 ? "" : Fraction(p, digits);
      return fmt::format("{:04}-{:02}-{:02}T{}{}", p.year, p.month, p.day, time, fraction);
    }
    default: return std::nullopt;
  }
}

}  // namespace emu
