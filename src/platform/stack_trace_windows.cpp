#include "platform/stack_trace.h"

#include <windows.h>

#include <fmt/format.h>

namespace orvik {
namespace {

constexpr int kMaxFrames = 62;  // CaptureStackBackTrace takes fewer than 63 frames

}  // namespace

// Addresses only: names would need the program database, which is not shipped.
std::string CaptureStackTrace() {
  void* frames[kMaxFrames];
  std::string text;
  const int count = CaptureStackBackTrace(0, kMaxFrames, frames, nullptr);
  for (int i = 0; i < count; ++i) text += fmt::format("\t{}\n", frames[i]);
  return text;
}

}  // namespace orvik
