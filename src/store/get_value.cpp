/*
 * Turns a database value into literal text, appended to a buffer that the caller owns. AppendValue
 * picks a helper by kind, and GetValue wraps it for a single value. The helpers only append, so
 * what is already in the buffer stays. Dates and times share one time-of-day writer, which keeps
 * their fractions alike.
 */
#include "store/get_value.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <iterator>

#include "log/logger.h"

namespace orvik {

namespace {

constexpr uint32_t kNanosPerMilli = 1'000'000;

// The number in decimal digits, zero-padded to `width`.
void AppendPadded(std::string& out, int64_t number, int width) {
  // The longest int64_t takes 20 characters with its sign, so 24 are enough. A width of 0 adds no
  // padding.
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  for (auto length = end - digits; length < width; ++length) out += '0';
  out.append(digits, static_cast<size_t>(end - digits));
}

// 09:05:03, or 09:05:03.25 when the milliseconds (truncated) are not zero.
void AppendTimeOfDay(std::string& out, const DbDateTime& t) {
  AppendPadded(out, t.hour, 2);
  out += ':';
  AppendPadded(out, t.minute, 2);
  out += ':';
  AppendPadded(out, t.second, 2);
  // 250000000 nanoseconds give 250, written ".250" and trimmed to ".25"; 5000000 give ".005". The
  // trimming stops at a digit, because zero milliseconds do not get here.
  const uint32_t millis = t.nanosecond / kNanosPerMilli;
  if (millis != 0) {
    out += '.';
    AppendPadded(out, millis, 3);
    while (out.back() == '0') out.pop_back();
  }
}

void AppendDateTime(std::string& out, const DbDateTime& t) {
  out += '\'';
  // The date 0001-01-01 is DbDateTime's default and counts as no date, so only the time of day is
  // written.
  if (t.year != 1 || t.month != 1 || t.day != 1) {
    AppendPadded(out, t.year, 4);
    out += '-';
    AppendPadded(out, t.month, 2);
    out += '-';
    AppendPadded(out, t.day, 2);
    out += ' ';
  }
  AppendTimeOfDay(out, t);
  out += '\'';
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '\'';
  // Copies up to and including each quote, adds a second one, and goes on behind it: O'Neil
  // becomes 'O''Neil'.
  for (size_t quote; (quote = text.find('\'')) != std::string_view::npos; text.remove_prefix(quote + 1)) {
    out.append(text.substr(0, quote + 1));
    out += '\'';
  }
  out.append(text);
  out += '\'';
}

// The driver's datetimeoffset text, "2024-01-05 10:20:30.1234567 +08:00": the stored digits,
// without converting the zone.
void AppendDateTimeOffset(std::string& out, const std::string& text) {
  DbDateTime t;
  char fraction[16] = {};
  const int fields = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%9[0-9]", &t.year, &t.month, &t.day, &t.hour,
                                 &t.minute, &t.second, fraction);
  // Text that does not yield a full date and time is kept as a quoted text.
  if (fields < 6) return AppendQuoted(out, text);
  if (fields == 7) {
    std::string nanos(fraction);
    // Zeros on the right turn the fraction into nanoseconds: "1234567" becomes "123456700", of
    // which ".123" is written. Nine digits fit in 32 bits.
    nanos.resize(9, '0');
    t.nanosecond = static_cast<uint32_t>(std::stoul(nanos));
  }
  AppendDateTime(out, t);
}

// T-SQL's binary literal: raw bytes pasted bare would be read as statement text.
void AppendBinary(std::string& out, const std::vector<uint8_t>& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "0x";
  for (uint8_t b : bytes) {
    // High half first, so byte 0x2F gives "2F"; no bytes give a bare "0x".
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
}

}  // namespace

std::string GetValue(const DbValue& value) {
  std::string literal;
  AppendValue(literal, value);
  return literal;
}

void AppendValue(std::string& out, const DbValue& value) {
  switch (value.kind) {
    case DbKind::Null:
      out += "NULL";
      return;
    case DbKind::Bit:
      out += value.integer != 0 ? "true" : "false";
      return;
    case DbKind::Integer:
      AppendPadded(out, value.integer, 0);
      return;
    case DbKind::Real:
    case DbKind::Float:
      // Fixed notation with six decimals: 0.5 gives 0.500000, and there is no exponent for large
      // values.
      fmt::format_to(std::back_inserter(out), "{:.6f}", value.real);
      return;
    case DbKind::Decimal:
      // Unquoted and without passing through a double, so the exact digits survive.
      out += value.text;
      return;
    case DbKind::Text:
    case DbKind::Guid:
      AppendQuoted(out, value.text);
      return;
    case DbKind::Bytes:
      AppendBinary(out, value.bytes);
      return;
    case DbKind::Time:
      out += '\'';
      AppendTimeOfDay(out, value.datetime);
      out += '\'';
      return;
    case DbKind::Date:
    case DbKind::DateTime:
      AppendDateTime(out, value.datetime);
      return;
    case DbKind::DateTimeOffset:
      AppendDateTimeOffset(out, value.text);
      return;
  }
  // A kind the driver layer may learn later: no literal for it yet.
  StdLog("default:   " + value.AsText());
  out += "NULL";
}

}  // namespace orvik
