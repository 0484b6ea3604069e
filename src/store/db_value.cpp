/*
 * Gives database values an integer view that can fail and a text view that cannot. Both choose by
 * kind which member of the value to read, so a value's kind and its filled member must agree.
 */
#include "store/db_value.h"

#include <charconv>
#include <cstdio>

namespace orvik {

namespace {

std::string TwoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

Result<int64_t> DbValue::AsInt64() const {
  switch (kind) {
    case DbKind::Bit:
    case DbKind::Integer:
      return integer;
    case DbKind::Decimal:
    case DbKind::Text: {
      int64_t out = 0;
      const char* end = text.data() + text.size();
      auto [ptr, ec] = std::from_chars(text.data(), end, out);
      // The whole text must be used up: "12" gives 12, while "12.00", " 12" and an empty text
      // fail.
      if (ec == std::errc() && ptr == end) return out;
      return Fail("converting \"" + text + "\" to int64 failed");
    }
    case DbKind::Null:
      return Fail("converting NULL to int64 is unsupported");
    default:
      return Fail("the value is not an integer");
  }
}

std::string DbValue::AsText() const {
  switch (kind) {
    case DbKind::Null:
      return {};
    case DbKind::Bit:
    case DbKind::Integer:
      return std::to_string(integer);
    case DbKind::Real:
    case DbKind::Float: {
      char buf[64];
      // Shortest form that reads back as the same double, so 0.5 gives "0.5"; 64 characters are
      // enough for it.
      auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, real);
      return std::string(buf, ptr);
    }
    case DbKind::Bytes:
      return std::string(bytes.begin(), bytes.end());
    case DbKind::Date:
      return std::to_string(datetime.year) + "-" + TwoDigits(datetime.month) + "-" + TwoDigits(datetime.day);
    case DbKind::Time:
      return TwoDigits(datetime.hour) + ":" + TwoDigits(datetime.minute) + ":" + TwoDigits(datetime.second);
    case DbKind::DateTime:
      // Fractions of a second are dropped and the year is not padded: 5 March 2024 at 09:05:03.25
      // gives "2024-03-05 09:05:03".
      return std::to_string(datetime.year) + "-" + TwoDigits(datetime.month) + "-" + TwoDigits(datetime.day) + " " +
             TwoDigits(datetime.hour) + ":" + TwoDigits(datetime.minute) + ":" + TwoDigits(datetime.second);
    default:
      return text;
  }
}

}  // namespace orvik
