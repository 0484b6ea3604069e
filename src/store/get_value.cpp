#include "store/get_value.h"

#include <fmt/format.h>

#include <cstdio>
#include <iterator>

#include "log/logger.h"
#include "store/sql_text.h"

namespace orvik {

namespace {

constexpr uint32_t kNanosPerMilli = 1'000'000;

// 09:05:03, or 09:05:03.25 when the milliseconds (truncated) are not zero.
std::string TimeOfDay(const DbDateTime& t) {
  std::string out = fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
  const uint32_t millis = t.nanosecond / kNanosPerMilli;
  if (millis != 0) {
    std::string digits = fmt::format("{:03}", millis);
    while (digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  return out;
}

std::string DateTimeLiteral(const DbDateTime& t) {
  if (t.year == 1 && t.month == 1 && t.day == 1) return "'" + TimeOfDay(t) + "'";
  return fmt::format("'{:04}-{:02}-{:02} {}'", t.year, t.month, t.day, TimeOfDay(t));
}

// The driver's datetimeoffset text, "2024-01-05 10:20:30.1234567 +08:00": the stored digits,
// without converting the zone.
std::string DateTimeOffsetLiteral(const std::string& text) {
  DbDateTime t;
  char fraction[16] = {};
  const int fields = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%9[0-9]", &t.year, &t.month, &t.day, &t.hour,
                                 &t.minute, &t.second, fraction);
  if (fields < 6) return "'" + QuoteEscaped(text) + "'";
  if (fields == 7) {
    std::string nanos(fraction);
    nanos.resize(9, '0');
    t.nanosecond = static_cast<uint32_t>(std::stoul(nanos));
  }
  return DateTimeLiteral(t);
}

// T-SQL's binary literal: raw bytes pasted bare would be read as statement text.
std::string BinaryLiteral(const std::vector<uint8_t>& bytes) {
  std::string out = "0x";
  out.reserve(2 + bytes.size() * 2);
  for (uint8_t b : bytes) fmt::format_to(std::back_inserter(out), "{:02X}", b);
  return out;
}

}  // namespace

std::string GetValue(const DbValue& value) {
  switch (value.kind) {
    case DbKind::Null:
      return "NULL";
    case DbKind::Bit:
      return value.integer != 0 ? "true" : "false";
    case DbKind::Integer:
      return std::to_string(value.integer);
    case DbKind::Real:
    case DbKind::Float:
      return fmt::format("{:.6f}", value.real);
    case DbKind::Decimal:
      return value.text;
    case DbKind::Text:
    case DbKind::Guid:
      return "'" + QuoteEscaped(value.text) + "'";
    case DbKind::Bytes:
      return BinaryLiteral(value.bytes);
    case DbKind::Time:
      return "'" + TimeOfDay(value.datetime) + "'";
    case DbKind::Date:
    case DbKind::DateTime:
      return DateTimeLiteral(value.datetime);
    case DbKind::DateTimeOffset:
      return DateTimeOffsetLiteral(value.text);
  }
  // A kind the driver layer may learn later: no literal for it yet.
  StdLog("default:   " + value.AsText());
  return "NULL";
}

}  // namespace orvik
