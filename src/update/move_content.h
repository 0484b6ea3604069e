#pragma once
// Putting freshly unpacked files in place of the ones a package folder holds.
#include <filesystem>

#include "core/result.h"

namespace orvik {

// Moves every entry of `from` into `into`, each replacing the entry of its name. An old entry is
// moved aside whole before the new one comes in and removed after: Windows refuses to delete or
// rename a file that another process (a "/file/" download) holds open, and that refusal must
// leave the old entry whole, not half deleted.
Result<void> MoveContent(const std::filesystem::path& from, const std::filesystem::path& into);

}  // namespace orvik
