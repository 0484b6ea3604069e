#pragma once
// Exact decimals between the engine's text form ("-12.3400") and the wire's scaled integers.
#include <optional>
#include <string>
#include <string_view>

namespace emu {

struct ScaledDecimal {
  bool negative = false;
  unsigned __int128 magnitude = 0;  // the value times 10^scale
};

// Parses a plain decimal text and rounds it (half away from zero) to `scale` digits.
// Nothing when it is not a number or needs more than 38 digits.
std::optional<ScaledDecimal> ParseDecimal(std::string_view text, int scale);

std::string FormatDecimal(const ScaledDecimal& value, int scale);

}  // namespace emu
