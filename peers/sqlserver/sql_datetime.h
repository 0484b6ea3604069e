#pragma once
// Date and time values in the text forms the engine stores and hands out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace emu {

struct DateTimeParts {
  int year = 1900, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int64_t ticks = 0;  // fraction of the second in 100 ns units
  std::optional<int> offsetMinutes;
};

// Accepts the forms SQL Server reads from strings: 2024-01-05, 20240105, 2024/01/05 and the like,
// optionally followed by a time (blank or T), or a time alone (the date is then 1900-01-01).
std::optional<DateTimeParts> ParseDateTime(std::string_view text);

// Days since 1900-01-01 and back: the int-to-datetime conversion and date arithmetic.
int64_t DaysSince1900(int year, int month, int day);
DateTimeParts FromDaysSince1900(int64_t days);

// Adds a (possibly fractional) number of days.
DateTimeParts AddDays(const DateTimeParts& parts, double days);

enum class DateTimeForm { Date, Time, DateTime, SmallDateTime, DateTime2, DateTimeOffset };

// Rounds to what the form can hold (datetime: 1/300 s, smalldatetime: minutes) and formats.
std::string FormatDateTime(DateTimeParts parts, DateTimeForm form, int fractionDigits);

// The local clock, as GETDATE() returns it.
DateTimeParts Now();

}  // namespace emu
