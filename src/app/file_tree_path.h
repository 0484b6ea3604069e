#pragma once
// Where a request below "/file/" leads in the folder it serves.
#include <filesystem>
#include <optional>
#include <string_view>

namespace orvik {

// The canonical path that `relative` (the request path after "/file/", already URL-decoded,
// UTF-8) names below `root` (canonical). Nothing when it holds a NUL byte, cannot be resolved,
// or would lead outside `root`: ".." is taken as in a URL path, then symlinks are resolved,
// both before the check.
std::optional<std::filesystem::path> FileTreePath(const std::filesystem::path& root, std::string_view relative);

}  // namespace orvik
