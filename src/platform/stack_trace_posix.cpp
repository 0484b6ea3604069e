/*
 * Captures the calling thread's return addresses, has them turned into text by backtrace_symbols
 * and makes each C++ name readable where it can.
 */
#include "platform/stack_trace.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace orvik {
namespace {

// In a deeper stack the outermost frames are left out.
constexpr int kMaxFrames = 64;

// backtrace_symbols gives "module(mangled+0x1f) [0xaddr]"; the mangled part is made readable.
std::string DemangleFrame(const char* raw) {
  std::string frame(raw);
  const auto open = frame.find('(');
  const auto plus = frame.find('+', open == std::string::npos ? 0 : open);
  // "agent(_Z3foov+0x1f)" passes and yields "_Z3foov"; "agent(+0x1f)" has no name between the
  // bracket and the plus, so it is returned unchanged.
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return frame;
  const std::string mangled = frame.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
  // A plain C name such as "main" is not a mangled one, so the frame keeps its raw text.
  if (status != 0 || !readable) return frame;
  return frame.substr(0, open + 1) + readable.get() + frame.substr(plus);
}

}  // namespace

std::string CaptureStackTrace() {
  void* frames[kMaxFrames];
  std::string text;
  const int count = backtrace(frames, kMaxFrames);
  // The array and its strings are one malloc block: free the array, never the single strings.
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
  if (!symbols) return text;
  for (int i = 0; i < count; ++i) {
    text += '\t';
    text += DemangleFrame(symbols.get()[i]);
    text += '\n';
  }
  return text;
}

}  // namespace orvik
