#pragma once
// Keeps a repeating entry from flooding the log: an entry whose text (level, caller, message
// and named values) was written less than a minute ago is only counted. The count goes out as
// the named value "重复次数" (occurrences since the entry's previous line): on the entry's next
// line after that minute, which then stands for the latest occurrence too, or, when it does
// not come again, on a line of its own written with the first entry after the minute.
#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <unordered_map>

#include "log/logger.h"

namespace orvik {

class RepeatedEntries {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Receives each entry to write, formatted without its time (see FormatLogEntry).
  using Sink = std::function<void(std::string_view entry)>;

  static constexpr std::chrono::seconds kWindow{60};

  explicit RepeatedEntries(Sink sink, Clock clock = std::chrono::steady_clock::now);

  void Write(std::string_view level, std::string_view message, const LogFields& fields,
             const std::source_location& where);
  // Writes the counts still pending, as before the process ends.
  void WriteCounts();
  // Forgets every entry: a new output starts with a clean slate.
  void Restart();

 private:
  struct Written {
    std::string level;
    std::string message;
    LogFields fields;
    std::source_location where;
    std::chrono::steady_clock::time_point at;
    int64_t repeats = 0;
  };

  using RecentList = std::list<std::pair<std::string, Written>>;

  void WriteExpiredCountsLocked(std::chrono::steady_clock::time_point now);
  void WriteCountLocked(const Written& written, int64_t count);
  void ForgetLocked(RecentList::iterator entry);

  std::mutex mutex_;
  Sink sink_;
  Clock clock_;
  // Entries written within the last minute, oldest first, and their index by text.
  RecentList recent_;
  std::unordered_map<std::string_view, RecentList::iterator> byText_;
};

}  // namespace orvik
