/*
 * Appends JSON values as compact lines after whatever the file already holds.
 */
#include "rest/json_lines_file.h"

namespace orvik::rest {

JsonLinesFile::JsonLinesFile(const std::filesystem::path& path) : enabled_(!path.empty()) {
  if (enabled_) out_.open(path, std::ios::binary | std::ios::app);
}

void JsonLinesFile::Append(const nlohmann::json& line) {
  if (!enabled_) return;
  // Invalid UTF-8 becomes U+FFFD here; the default handler would throw.
  std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::lock_guard lock(mutex_);
  out_ << text << '\n';
  out_.flush();
}

}  // namespace orvik::rest
