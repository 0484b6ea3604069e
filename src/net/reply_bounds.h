#pragma once
// What a reply of the REST service may cost once parsed. A tree nested thousands deep is
// copied by recursion and ends the process; half a million small values take some 45 times
// their text in memory. Both are refused before any tree is built.
#include <cstddef>
#include <string_view>

#include "core/result.h"

namespace orvik {

inline constexpr size_t kMaxReplyDepth = 64;
// Far beyond any list the service sends (a package list holds one entry per kind).
inline constexpr size_t kMaxReplyValues = 100000;

// None when `body` nests at most kMaxReplyDepth deep and holds at most kMaxReplyValues values;
// else an error naming the bound. One pass that stops at the first value beyond them; text that
// is not JSON passes, for the parser to report.
Result<void> CheckReplyBounds(std::string_view body);

}  // namespace orvik
