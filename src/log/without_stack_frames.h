#pragma once
// Log text as a person reads it: the entries without the stack frame lines of a crash entry (or
// of the error entries that earlier versions wrote).
#include <string>
#include <string_view>

namespace orvik {

std::string WithoutStackFrames(std::string_view text);

}  // namespace orvik
