#pragma once
// Writing a small file whole: a reader, or a restart after a kill, finds either the old content
// or the new one, never a mix.
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace orvik {

// Writes `content` to a hidden file beside `path`, then renames it over `path`.
Result<void> ReplaceFile(const std::filesystem::path& path, std::string_view content);

}  // namespace orvik
