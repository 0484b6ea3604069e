#pragma once
// Putting a new agent executable in place of the running one. The running process carries on
// with its old code; the new file is the one started next.
#include <filesystem>

#include "core/result.h"

namespace orvik {

// The file of the running executable, as it was when first asked (so that a replaced file does
// not change the answer).
Result<std::filesystem::path> RunningExecutable();

// Moves `newFile` (which must lie on the executable's file system, best beside it) over
// `executable` with permission 0775. Linux renames it over the running file in one step;
// Windows, which cannot replace a running executable, first moves it aside to "<name>.old"
// (or the next free name while an earlier copy still runs). On failure the old executable is
// in place.
Result<void> ReplaceExecutable(const std::filesystem::path& executable, const std::filesystem::path& newFile);

// Removes the copies earlier replacements moved aside; called at start, when none runs any more.
void RemoveReplacedExecutables();

}  // namespace orvik
