#pragma once
// Paths as UTF-8 text and back: package kinds and archive entries carry Chinese names, which
// must survive on any platform whatever the process's locale.
#include <filesystem>
#include <string>
#include <string_view>

namespace orvik {

std::filesystem::path Utf8Path(std::string_view text);
std::string PathText(const std::filesystem::path& path);

}  // namespace orvik
