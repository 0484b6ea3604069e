#pragma once
// Where a replaced executable goes while it still runs: "<name>.old" beside it, or, when a
// copy still in use holds that name (a second update before a restart), "<name>.old.2", ".3"...
#include <filesystem>
#include <system_error>

namespace orvik {

// Moves `executable` aside to the first free name, removing stale copies that hold a name on
// the way, then moves `newFile` into its place; puts the old file back when that fails.
std::error_code ReplaceByMovingAside(const std::filesystem::path& executable, const std::filesystem::path& newFile);

// Removes every copy an earlier replacement moved aside; copies still in use stay.
void RemoveMovedAsideCopies(const std::filesystem::path& executable);

}  // namespace orvik
