#include "log/without_stack_frames.h"

#include <regex>

namespace orvik {

namespace {

// The frame lines CaptureStackTrace writes: "\tmodule(symbol+0x1f) [0x55d0c2a1b2c3]" here,
// "\t0x7ff6a1b2c3d4" on Windows. A message that runs over lines may have tab-led lines of its
// own (SQL text), which stay.
bool IsStackFrame(std::string_view line) {
  static const std::regex kFrame(R"(\t(.* \[0x[0-9a-fA-F]+\]|0x[0-9a-fA-F]+)\r?\n?)");
  return line.starts_with('\t') && std::regex_match(line.begin(), line.end(), kFrame);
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
