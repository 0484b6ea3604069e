#pragma once
// The call stack of the calling thread as text, for error entries of the log.
#include <string>

namespace orvik {

// One line per frame, each a tab, the frame and a line break; `skipFrames` innermost frames
// (the logger's own) are left out. Empty when the platform cannot walk the stack.
std::string CaptureStackTrace(int skipFrames);

}  // namespace orvik
