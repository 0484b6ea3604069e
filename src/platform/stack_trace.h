#pragma once
// The call stack of the calling thread as text, for error entries of the log.
#include <string>

#if defined(_MSC_VER)
#include <intrin.h>
#define ORVIK_RETURN_ADDRESS() _ReturnAddress()
#else
#define ORVIK_RETURN_ADDRESS() __builtin_return_address(0)
#endif

namespace orvik {

// One line per frame, each a tab, the frame and a line break, starting at the frame that
// `returnAddress` returns into (ORVIK_RETURN_ADDRESS() of the logger: its caller). Counting
// frames to skip would break with inlining and sanitizer interceptors. All frames when that
// one is not found; empty when the platform cannot walk the stack.
std::string CaptureStackTrace(const void* returnAddress);

}  // namespace orvik
