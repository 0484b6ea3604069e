#pragma once
// The error repair's own leveled log: every repair statement run, in a file of its own under
// the system's temporary folder, apart from the process log.
#include <filesystem>
#include <string_view>

namespace orvik {

// Appends one entry at Error level and flushes it. Safe from any thread.
void RepairLogError(std::string_view text);

// The repair log file.
std::filesystem::path RepairLogPath();

}  // namespace orvik
