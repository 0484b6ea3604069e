#pragma once
// Folder operations for the served files, the migration scripts and the client packages.
#include <string>
#include <string_view>

#include "core/result.h"

namespace orvik {

// Creates the folder with every missing parent. `path` is relative to the working directory,
// written with a leading "/" or "./" ("/file", "./db-migrate/back"); a path that would lead
// out of the working directory is refused.
Result<void> mkDir(std::string_view path);

// True when `path` can be examined.
bool Exists(std::string_view path);

// Makes sure the folder (named as for mkDir) exists.
Result<void> InitFileServer(std::string_view path);

// Moves srcDir to tmpDir, replacing whatever stood at tmpDir. A missing srcDir leaves tmpDir
// alone and gives a not-found error; a failed rename gives the rename's error.
Result<void> MoveDir(std::string_view srcDir, std::string_view tmpDir);

}  // namespace orvik
