/*
 * Turns the agent's log into level and message pairs that tests can search: TodaysLog reads the
 * file, LogEntries splits its text, and FindEntry looks for an exact pair. Lines that neither
 * start an entry nor continue an info message, such as those of a stack trace, are dropped.
 */
#include "log_entries.h"

#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

namespace orvik::test {

std::vector<LogEntry> LogEntries(const std::string& log) {
  static const std::regex start(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d{4}\t(\w+)\t[^\t]+:\d+\t(.*)$)");
  std::vector<LogEntry> entries;
  std::istringstream lines(log);
  // An info message may run over lines until its fields or the next entry; error and fatal
  // entries are followed by a stack trace instead.
  bool inMessage = false;
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, start)) {
      std::string rest = match[2];
      // An info entry stays open while no tab has ended its message: a first line "a" followed by
      // a line "b<TAB>{}" gives the message "a\nb" and closes it. Other levels are closed at once.
      inMessage = match[1] == "info" && rest.find('\t') == std::string::npos;
      entries.push_back({match[1], rest.substr(0, rest.find('\t'))});
    } else if (inMessage && !entries.empty()) {
      const auto tab = line.find('\t');
      entries.back().message += "\n" + line.substr(0, tab);
      inMessage = tab == std::string::npos;
    }
  }
  return entries;
}

std::string TodaysLog(const std::filesystem::path& agentDir) {
  std::time_t now = std::time(nullptr);
  char name[32];
  std::strftime(name, sizeof name, "log%Y%m%d.log", std::localtime(&now));
  std::ifstream in(agentDir / "synclogs" / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int FindEntry(const std::vector<LogEntry>& entries, const std::string& level, const std::string& message) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].level == level && entries[i].message == message) return static_cast<int>(i);
  return -1;
}

}  // namespace orvik::test
