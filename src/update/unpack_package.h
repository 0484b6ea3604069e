#pragma once
// Unpacking a downloaded package archive into its package folder. The archive goes into a fresh
// folder beside the package folder first and its content is then moved into place, replacing
// entries of the same name: files left by an earlier attempt never stand in the way, and a
// failed attempt adds nothing to the package folder.
#include <cstdint>
#include <filesystem>

#include "core/result.h"
#include "update/extract_archive.h"

namespace orvik {

// `packageFolder` is relative to the working directory. Gives the number of entries unpacked.
Result<int64_t> UnpackPackage(const std::filesystem::path& archive, const std::filesystem::path& packageFolder,
                              const ArchiveLimits& limits = {});

}  // namespace orvik
