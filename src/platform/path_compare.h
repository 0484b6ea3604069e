#pragma once
// File names and paths compared as the platform's file system compares them: exactly on posix,
// without regard to case on Windows, where "Orvik.exe" and "orvik.EXE" are one file.
#include <filesystem>
#include <string_view>

namespace orvik {

using NativePathText = std::basic_string_view<std::filesystem::path::value_type>;

bool SamePathText(NativePathText a, NativePathText b);

// Whether `path` is `folder` or lies inside it, element by element (both absolute and
// normalised, as canonical paths are).
bool IsWithinFolder(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace orvik
