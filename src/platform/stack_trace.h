#pragma once
// The call stack of the calling thread as text, for the log entry of a crash.
#include <string>

namespace orvik {

// One line per frame, each a tab, the frame and a line break, innermost first (the crash
// report's own frames included: counting frames to skip would break with inlining). Empty when
// the platform cannot walk the stack.
std::string CaptureStackTrace();

}  // namespace orvik
