#pragma once
// Log text as a person reads it: the entries without the stack frames of a crash entry (or of
// the error entries that earlier versions wrote), which are the lines that begin with a tab.
#include <string>
#include <string_view>

namespace orvik {

std::string WithoutStackFrames(std::string_view text);

}  // namespace orvik
