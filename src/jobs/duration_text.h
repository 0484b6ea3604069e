#pragma once
// Durations as text in the form operators know from the schedules and start messages:
// "1m2.5s", "350.25ms", "2h0m0s", "0s".
#include <chrono>
#include <string>
#include <string_view>

#include "core/result.h"

namespace orvik {

// The shortest exact text: hours, minutes and seconds with a decimal fraction for a duration
// of one second or more, else one unit of ms, µs or ns with a decimal fraction.
std::string FormatDuration(std::chrono::nanoseconds duration);

// Reads a sequence of decimal numbers with units ns, us, µs, ms, s, m, h ("10s", "1h30m",
// "1.5s"), with an optional sign; "0" alone is zero.
Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

}  // namespace orvik
