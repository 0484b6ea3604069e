#pragma once
// Versions are ordered by one number: the first version-shaped run of the text with its
// components weighed 1000, 100, 10 and 1 from the left (3.1.1 gives 3110).
#include <cstdint>
#include <string>
#include <string_view>

namespace orvik {

// `count` 1 weighs two components (10, 1), 2 weighs three (100, 10, 1), any other count four.
// A text without digits gives 0.
int64_t CreateVersum(std::string_view version, std::string_view sep, int count);

// The first run of digits with up to three further separator-and-digits groups, or empty text.
std::string CheckVer(std::string_view version, std::string_view sep);

}  // namespace orvik
