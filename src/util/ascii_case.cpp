/*
 * Changes and compares letter case byte by byte, by arithmetic on the two ASCII letter ranges.
 */
#include "util/ascii_case.h"

#include <algorithm>

namespace orvik {
namespace {

// For 'Q' the distance from 'A' is 16, and 'a' plus 16 is 'q'; the arithmetic is done in int,
// hence the cast back.
char LowerLetter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), LowerLetter);
  return lower;
}

std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), UpperLetter);
  return upper;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Given both ends, std::equal also compares the lengths, so a text never equals its own prefix.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerLetter(x) == LowerLetter(y); });
}

}  // namespace orvik
