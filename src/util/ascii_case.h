#pragma once
// Letter case of ASCII letters only, for names of tables, columns, headers, file extensions, hex
// digits and drivers. Every other byte (UTF-8 text among them) stays as it is, and the process
// locale plays no part, unlike std::tolower.
#include <string>
#include <string_view>

namespace orvik {

std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);

// Equal but for the case of ASCII letters.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace orvik
