#pragma once
// The file of the running executable, and putting a new file in its place while it runs.
#include <filesystem>
#include <system_error>

namespace orvik {

// Empty, with `ec` set, when the system does not tell.
std::filesystem::path RunningExecutablePath(std::error_code& ec);

// Moves `newFile` over `executable`. Linux renames it over the running file in one step;
// Windows, which cannot replace the file of a running image, first moves that file aside
// (MoveExecutableAside). On failure the old executable is in place.
std::error_code ReplaceRunningExecutable(const std::filesystem::path& executable,
                                         const std::filesystem::path& newFile);

}  // namespace orvik
