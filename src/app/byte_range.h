#pragma once
// The Range header of a file request: one satisfiable range is served alone (206), none that
// can be served gives 416, and anything else (no header, a form not understood, several
// ranges) the whole file (200), which the standard allows.
#include <cstdint>
#include <string_view>

namespace orvik {

struct RangeChoice {
  enum class Kind { Whole, Part, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::uint64_t first = 0;   // for Part: the first byte and the count, within the file
  std::uint64_t length = 0;
};

RangeChoice ChooseRange(std::string_view rangeHeader, std::uint64_t fileSize);

}  // namespace orvik
