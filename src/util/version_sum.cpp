/*
 * Finds the first run of digit groups in a text and either weighs its components into one number
 * or returns the run itself. Both public functions split through FirstVersionRun, whose parts are
 * views into the caller's text, so that text must outlive them.
 */
#include "util/version_sum.h"

#include <limits>
#include <span>
#include <vector>

namespace orvik {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t DigitsFrom(std::string_view text, size_t at) {
  size_t end = at;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return end;
}

// The first match of digits followed by at most `groups` times (separator, digits), split
// into its components.
std::vector<std::string_view> FirstVersionRun(std::string_view text, std::string_view sep, int groups) {
  size_t start = 0;
  while (start < text.size() && !IsDigit(text[start])) ++start;
  if (start == text.size()) return {};
  std::vector<std::string_view> parts;
  size_t end = DigitsFrom(text, start);
  parts.push_back(text.substr(start, end - start));
  while (!sep.empty() && static_cast<int>(parts.size()) <= groups && text.substr(end).starts_with(sep)) {
    size_t digitsAt = end + sep.size();
    size_t digitsEnd = DigitsFrom(text, digitsAt);
    // A separator without digits behind it stays outside the run: "3.1." gives 3 and 1.
    if (digitsEnd == digitsAt) break;
    parts.push_back(text.substr(digitsAt, digitsEnd - digitsAt));
    end = digitsEnd;
  }
  return parts;
}

// A component above the 32-bit range counts as its largest value.
int32_t ComponentValue(std::string_view digits) {
  int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // Checked after each digit, so value never exceeds ten times the 32-bit maximum plus 9 and the
    // 64-bit arithmetic cannot overflow, however long the digits.
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(value);
}

// The product wraps as 32-bit arithmetic does; sums stored by earlier versions were made so.
int32_t WrappingProduct(int32_t value, int32_t weight) {
  // Multiplied as unsigned because signed overflow is undefined: 3000000 * 1000 wraps to
  // -1294967296.
  return static_cast<int32_t>(static_cast<uint32_t>(value) * static_cast<uint32_t>(weight));
}

std::span<const int32_t> WeightsFor(int count) {
  static constexpr int32_t kWeights[] = {1000, 100, 10, 1};
  std::span<const int32_t> all(kWeights);
  if (count == 1) return all.last(2);
  if (count == 2) return all.last(3);
  return all;
}

}  // namespace

int64_t CreateVersum(std::string_view version, std::string_view sep, int count) {
  std::span<const int32_t> weights = WeightsFor(count);
  // The limit counts the groups after the first component, hence one less than the weights;
  // weights[i] below therefore stays in range.
  std::vector<std::string_view> parts = FirstVersionRun(version, sep, static_cast<int>(weights.size()) - 1);
  int64_t sum = 0;
  for (size_t i = 0; i < parts.size(); ++i) sum += WrappingProduct(ComponentValue(parts[i]), weights[i]);
  return sum;
}

std::string CheckVer(std::string_view version, std::string_view sep) {
  std::vector<std::string_view> parts = FirstVersionRun(version, sep, 3);
  if (parts.empty()) return {};
  // The parts lie in order in the same text, so the span from the first to the end of the last
  // takes in the separators: "v3.1.1b" with "." gives "3.1.1".
  const char* first = parts.front().data();
  const char* last = parts.back().data() + parts.back().size();
  return std::string(first, last);
}

}  // namespace orvik
