#include "log/without_stack_frames.h"

namespace orvik {

std::string WithoutStackFrames(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    if (!line.starts_with('\t')) kept += line;
    text.remove_prefix(line.size());
  }
  return kept;
}

}  // namespace orvik
