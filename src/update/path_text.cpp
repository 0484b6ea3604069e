/*
 * Converts by way of char8_t strings, which std::filesystem takes as UTF-8 on every platform,
 * where plain char text may go through a native encoding.
 */
#include "update/path_text.h"

namespace orvik {

std::filesystem::path Utf8Path(std::string_view text) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string PathText(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace orvik
