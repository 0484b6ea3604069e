#pragma once
// Unpacking a RAR archive (RAR 4 or RAR 5) into a folder, making sub-folders as needed.
// Entries stay inside the folder: names with ".." and absolute names are refused, and so are
// links of either kind and anything else that is no plain file or folder (client packages are
// Windows installers and need none; a chain of links, each harmless on its own, can lead
// anywhere). An entry whose file already exists fails. Encrypted and damaged archives fail
// with the reason.
#include <cstdint>
#include <filesystem>
#include <limits>

#include "core/result.h"

namespace orvik {

// What an archive from a server may make the agent store. None by default.
struct ArchiveLimits {
  int64_t maxEntries = std::numeric_limits<int64_t>::max();
  int64_t maxUnpackedBytes = std::numeric_limits<int64_t>::max();
  int64_t minFreeDisk = 0;  // bytes the unpacking leaves free on the folder's disk
};

// `folder` is relative to the working directory and must exist. Gives the number of entries.
Result<int64_t> ExtractArchive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                               const ArchiveLimits& limits = {});

}  // namespace orvik
