#include "log/without_stack_frames.h"

#include <algorithm>

namespace orvik {

namespace {

bool IsHexNumber(std::string_view text) {
  return text.size() > 2 && text.starts_with("0x") && std::all_of(text.begin() + 2, text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// The frame lines CaptureStackTrace writes: "\tmodule(symbol+0x1f) [0x55d0c2a1b2c3]" here,
// "\t0x7ff6a1b2c3d4" on Windows. A message that runs over lines may have tab-led lines of its
// own (SQL text), which stay.
bool IsStackFrame(std::string_view line) {
  if (!line.starts_with('\t')) return false;
  line.remove_prefix(1);
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (IsHexNumber(line)) return true;
  const auto address = line.rfind(" [");
  return line.ends_with(']') && address != std::string_view::npos &&
         IsHexNumber(line.substr(address + 2, line.size() - address - 3));
}

}  // namespace

std::string WithoutStackFrames(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    if (!IsStackFrame(line)) kept += line;
    text.remove_prefix(line.size());
  }
  return kept;
}

}  // namespace orvik
