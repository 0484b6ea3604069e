/*
 * Converts between database values and record members: ReadRecords picks the Assign overload by
 * the type of the matched member, and InsertRecord does the same with ToArg. Nulls read as zero
 * values, or as an empty optional, and a value that cannot be converted gives an error that ends
 * the read.
 */
#include "store/record.h"

#include <charconv>
#include <cstdio>

namespace orvik::record_detail {

Result<void> Assign(std::string& out, const DbValue& v) {
  out = v.AsText();
  return {};
}

Result<void> Assign(int64_t& out, const DbValue& v) {
  if (v.IsNull()) {
    out = 0;
    return {};
  }
  auto n = v.AsInt64();
  if (!n) return std::unexpected(n.error());
  out = *n;
  return {};
}

Result<void> Assign(int32_t& out, const DbValue& v) {
  int64_t wide = 0;
  if (auto done = Assign(wide, v); !done) return done;
  // Reading through int64 first lets 2147483648 arrive intact and be refused here; a direct cast
  // would change its value.
  if (wide < INT32_MIN || wide > INT32_MAX) return Fail("value " + std::to_string(wide) + " overflows int32");
  out = static_cast<int32_t>(wide);
  return {};
}

Result<void> Assign(double& out, const DbValue& v) {
  switch (v.kind) {
    case DbKind::Null:
      out = 0;
      return {};
    case DbKind::Real:
    case DbKind::Float:
      out = v.real;
      return {};
    case DbKind::Bit:
    case DbKind::Integer:
      out = static_cast<double>(v.integer);
      return {};
    default: {
      const char* end = v.text.data() + v.text.size();
      auto [ptr, ec] = std::from_chars(v.text.data(), end, out);
      // The whole text must be a number: "12.5kg" stops before the end and empty text parses
      // nothing, so both fail.
      if (ec != std::errc() || ptr != end) return Fail("converting \"" + v.text + "\" to float64 failed");
      return {};
    }
  }
}

Result<void> Assign(DbDateTime& out, const DbValue& v) {
  switch (v.kind) {
    case DbKind::Null:
      out = DbDateTime{};
      return {};
    case DbKind::Date:
    case DbKind::Time:
    case DbKind::DateTime:
      out = v.datetime;
      return {};
    default:
      return Fail("the value is not a date-time");
  }
}

Result<void> Assign(std::optional<DbDateTime>& out, const DbValue& v) {
  if (v.IsNull()) {
    out.reset();
    return {};
  }
  // The local value keeps `out` unchanged when the conversion fails.
  DbDateTime value;
  if (auto done = Assign(value, v); !done) return done;
  out = value;
  return {};
}

DbArg ToArg(const std::string& v) { return v; }
DbArg ToArg(int32_t v) { return int64_t{v}; }
DbArg ToArg(int64_t v) { return v; }
DbArg ToArg(double v) { return v; }

DbArg ToArg(const DbDateTime& v) {
  // ISO 8601 with a "T" converts to datetime whatever the server's date format setting.
  char buf[40];
  // The division cuts nanoseconds to whole milliseconds without rounding: 999999999 gives .999, so
  // nothing carries into the seconds.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03u", v.year, v.month, v.day, v.hour, v.minute,
                v.second, v.nanosecond / 1000000);
  return std::string(buf);
}

DbArg ToArg(const std::optional<DbDateTime>& v) {
  // An empty optional becomes the null argument, the counterpart of reset() on reading.
  if (!v) return nullptr;
  return ToArg(*v);
}

}  // namespace orvik::record_detail
