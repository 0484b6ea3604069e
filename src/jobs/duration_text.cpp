#include "jobs/duration_text.h"

#include <array>
#include <cstdint>
#include <limits>

namespace orvik {

namespace {

// Writes `value` as a decimal fraction with `digits` digits after the point, dropping trailing
// zeros and the point itself when nothing is left after it.
std::string Fraction(uint64_t value, int digits) {
  std::string whole = std::to_string(value);
  if (digits == 0) return whole;
  while (static_cast<int>(whole.size()) <= digits) whole.insert(whole.begin(), '0');
  std::string integral = whole.substr(0, whole.size() - digits);
  std::string fraction = whole.substr(whole.size() - digits);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? integral : integral + "." + fraction;
}

struct Unit {
  std::string_view name;
  uint64_t nanoseconds;
};

constexpr std::array<Unit, 7> kUnits{{{"ns", 1},
                                      {"us", 1'000},
                                      {"µs", 1'000},
                                      {"ms", 1'000'000},
                                      {"s", 1'000'000'000},
                                      {"m", 60'000'000'000},
                                      {"h", 3'600'000'000'000}}};

// No unit is longer than an hour (3.6e12 ns), so 19 fraction digits reach below a nanosecond.
constexpr uint64_t kFractionScaleLimit = 10'000'000'000'000'000'000u;

constexpr uint64_t kMostNanoseconds = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// The whole nanoseconds of `fraction` (the digits after the point) of a unit, rounded down and
// exact: a long division one digit at a time, whose remainder stays below the scale reached,
// so that every step fits 64 bits.
uint64_t FractionNanoseconds(std::string_view fraction, uint64_t unitNanoseconds) {
  uint64_t whole = 0;
  uint64_t remainder = 0;
  uint64_t scale = 1;
  for (char digit : fraction) {
    if (scale >= kFractionScaleLimit) break;  // digits this far down are below a nanosecond
    scale *= 10;
    const uint64_t numerator = remainder * 10 + static_cast<uint64_t>(digit - '0') * unitNanoseconds;
    whole += numerator / scale;
    remainder = numerator % scale;
  }
  return whole;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds duration) {
  const int64_t count = duration.count();
  if (count == 0) return "0s";
  const bool negative = count < 0;
  // The magnitude of the smallest int64 does not fit an int64; it does fit a uint64.
  const uint64_t magnitude = negative ? uint64_t(0) - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  std::string text;
  if (magnitude < 1'000) {
    text = std::to_string(magnitude) + "ns";
  } else if (magnitude < 1'000'000) {
    text = Fraction(magnitude, 3) + "µs";
  } else if (magnitude < 1'000'000'000) {
    text = Fraction(magnitude, 6) + "ms";
  } else {
    const uint64_t hours = magnitude / 3'600'000'000'000;
    const uint64_t minutes = magnitude / 60'000'000'000 % 60;
    const uint64_t secondsPart = magnitude % 60'000'000'000;
    if (hours > 0) text = std::to_string(hours) + "h";
    if (hours > 0 || minutes > 0) text += std::to_string(minutes) + "m";
    text += Fraction(secondsPart, 9) + "s";
  }
  return negative ? "-" + text : text;
}

Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  const std::string original(text);
  auto invalid = [&] { return Fail("invalid duration \"" + original + "\""); };
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text == "0") return std::chrono::nanoseconds(0);
  if (text.empty()) return invalid();

  // Every addition is checked first so that a long text is refused, not wrapped.
  uint64_t total = 0;
  while (!text.empty()) {
    uint64_t integral = 0;
    size_t integralDigits = 0;
    while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
      if (integral > (std::numeric_limits<uint64_t>::max() - 9) / 10) return invalid();
      integral = integral * 10 + static_cast<uint64_t>(text.front() - '0');
      ++integralDigits;
      text.remove_prefix(1);
    }
    std::string_view fraction;
    if (!text.empty() && text.front() == '.') {
      text.remove_prefix(1);
      size_t length = 0;
      while (length < text.size() && text[length] >= '0' && text[length] <= '9') ++length;
      fraction = text.substr(0, length);
      text.remove_prefix(length);
    }
    if (integralDigits == 0 && fraction.empty()) return invalid();

    const Unit* unit = nullptr;
    for (const Unit& candidate : kUnits) {
      // Longest match first matters only for "m" against "ms".
      if (text.starts_with(candidate.name) && (!unit || candidate.name.size() > unit->name.size())) unit = &candidate;
    }
    if (!unit) return invalid();
    text.remove_prefix(unit->name.size());

    if (integral > (kMostNanoseconds - total) / unit->nanoseconds) return invalid();
    total += integral * unit->nanoseconds;
    const uint64_t fractionNanoseconds = FractionNanoseconds(fraction, unit->nanoseconds);
    if (fractionNanoseconds > kMostNanoseconds - total) return invalid();
    total += fractionNanoseconds;
  }
  const auto value = static_cast<int64_t>(total);
  return std::chrono::nanoseconds(negative ? -value : value);
}

}  // namespace orvik
