#pragma once
// Unpacking a RAR archive (RAR 4 or RAR 5) into a folder, making sub-folders as needed.
// Entries stay inside the folder: names with "..", absolute names and links whose target lies
// outside are refused, nothing is written through a link, and an entry whose file already
// exists fails. Encrypted and damaged archives fail with the reason.
#include <cstdint>
#include <filesystem>

#include "core/result.h"

namespace orvik {

// `folder` is relative to the working directory and must exist. Gives the number of entries.
Result<int64_t> ExtractArchive(const std::filesystem::path& archive, const std::filesystem::path& folder);

}  // namespace orvik
