/*
 * Converts between decimal text and a sign with a 128-bit integer, without floating point, so that
 * no digits are lost to binary rounding. The scale is not stored in the value: FormatDecimal has
 * to be given the same one that ParseDecimal used.
 */
#include "tds_decimal.h"

#include <algorithm>

namespace emu {

namespace {

// 10^38: one past the largest magnitude a decimal(38) can hold.
unsigned __int128 TenToThe38() {
  unsigned __int128 v = 1;
  for (int i = 0; i < 38; ++i) v *= 10;
  return v;
}

}  // namespace

// For "-12.345" and scale 2 the digits 1234 are gathered, the next digit 5 rounds them up to 1235,
// and the sign is kept apart.
std::optional<ScaledDecimal> ParseDecimal(std::string_view text, int scale) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  ScaledDecimal out;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    out.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  // ".5" and "5." pass; a lone "." or sign does not.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  auto allDigits = [](std::string_view s) { return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); };
  if (!allDigits(whole) || !allDigits(fraction)) return std::nullopt;

  const unsigned __int128 limit = TenToThe38();
  unsigned __int128 v = 0;
  auto push = [&](char c) {
    v = v * 10 + static_cast<unsigned>(c - '0');
    return v < limit;
  };
  for (char c : whole) {
    if (!push(c)) return std::nullopt;
  }
  // A short fraction is filled with zeros: "1.5" at scale 3 gives 1500.
  for (int i = 0; i < scale; ++i) {
    if (!push(i < static_cast<int>(fraction.size()) ? fraction[i] : '0')) return std::nullopt;
  }
  if (static_cast<int>(fraction.size()) > scale && fraction[scale] >= '5') {
    if (++v >= limit) return std::nullopt;
  }
  out.magnitude = v;
  // "-0.004" at scale 2 becomes plain zero.
  if (v == 0) out.negative = false;
  return out;
}

// Digits come out lowest first: 5 at scale 2 is padded to "500", reversed to "005" and written as
// "0.05".
std::string FormatDecimal(const ScaledDecimal& value, int scale) {
  std::string digits;
  unsigned __int128 v = value.magnitude;
  do {
    digits += static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  while (static_cast<int>(digits.size()) <= scale) digits += '0';
  std::reverse(digits.begin(), digits.end());
  if (scale > 0) digits.insert(digits.size() - static_cast<size_t>(scale), 1, '.');
  return value.negative && value.magnitude != 0 ? "-" + digits : digits;
}

}  // namespace emu
