#pragma once
// The agent's process entry: start-up in its fixed order, then serving HTTP until the end.
#include <string>
#include <vector>

namespace orvik {

// Runs the agent; returns the process exit status (only for the command-line and self-update
// endings: every other ending is a fatal log entry that exits by itself).
int RunAgent(const std::string& program, const std::vector<std::string>& args);

}  // namespace orvik
