#pragma once
// The agent's log file read back as entries: "time<TAB>level<TAB>caller<TAB>message[<TAB>fields]",
// where a message may run over several lines and error entries carry a stack trace below.
#include <filesystem>
#include <string>
#include <vector>

namespace orvik::test {

struct LogEntry {
  std::string level;
  std::string message;  // without the fields
};

std::vector<LogEntry> LogEntries(const std::string& log);

// Today's log file of the agent that runs in `agentDir`, whole; empty before it exists.
std::string TodaysLog(const std::filesystem::path& agentDir);

// Position of the first entry of `level` whose message is exactly `message`; -1 when none.
int FindEntry(const std::vector<LogEntry>& entries, const std::string& level, const std::string& message);

}  // namespace orvik::test
