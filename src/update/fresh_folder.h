#pragma once
// A new, empty folder beside a path, for work that must not touch the path until it is done
// (an archive being unpacked, an executable being downloaded). Same parent, so a rename from
// it into place stays on one file system.
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace orvik {

// "." + the path's name + "." + `purpose` + "-" + a random number, made here.
Result<std::filesystem::path> FreshFolderBeside(const std::filesystem::path& path, std::string_view purpose);

}  // namespace orvik
