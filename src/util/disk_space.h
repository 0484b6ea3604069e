#pragma once
// The free-disk floor: files the servers send (packages, scripts, a new executable) must never
// fill the shop computer's disk.
#include <cstdint>
#include <filesystem>

#include "core/result.h"

namespace orvik {

// The bytes free for this process on the disk of `folder`.
Result<int64_t> FreeSpace(const std::filesystem::path& folder);

// None when `more` further bytes written into `folder` leave at least `floor` bytes free on
// its disk; an error naming both figures otherwise, or when the space cannot be read.
Result<void> CheckFreeSpace(const std::filesystem::path& folder, int64_t more, int64_t floor);

}  // namespace orvik
