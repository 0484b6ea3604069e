#include "log/repeated_entries.h"

#include <utility>

#include "log/log_line.h"

namespace orvik {

namespace {
constexpr const char* kRepeatsName = "重复次数";
}  // namespace

RepeatedEntries::RepeatedEntries(Sink sink, Clock clock) : sink_(std::move(sink)), clock_(std::move(clock)) {}

void RepeatedEntries::Write(std::string_view level, std::string_view message, const LogFields& fields,
                            const std::source_location& where) {
  std::string text = FormatLogEntry(level, message, fields, where, "");
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  int64_t leftOut = 0;
  if (auto known = byText_.find(text); known != byText_.end()) {
    Written& written = known->second->second;
    if (now - written.at < kWindow) {
      ++written.repeats;
      return;
    }
    leftOut = written.repeats;
    ForgetLocked(known->second);
  }
  WriteExpiredCountsLocked(now);
  Written written{std::string(level), std::string(message), fields, where, now, 0};
  if (leftOut > 0) {
    WriteCountLocked(written, leftOut + 1);
  } else {
    sink_(text);
  }
  recent_.emplace_back(std::move(text), std::move(written));
  byText_.emplace(recent_.back().first, std::prev(recent_.end()));
}

void RepeatedEntries::WriteCounts() {
  std::lock_guard lock(mutex_);
  for (auto& [text, written] : recent_) {
    if (written.repeats > 0) WriteCountLocked(written, written.repeats);
    written.repeats = 0;
  }
}

void RepeatedEntries::Restart() {
  std::lock_guard lock(mutex_);
  byText_.clear();
  recent_.clear();
}

void RepeatedEntries::WriteExpiredCountsLocked(std::chrono::steady_clock::time_point now) {
  while (!recent_.empty() && now - recent_.front().second.at >= kWindow) {
    if (recent_.front().second.repeats > 0) WriteCountLocked(recent_.front().second, recent_.front().second.repeats);
    ForgetLocked(recent_.begin());
  }
}

void RepeatedEntries::WriteCountLocked(const Written& written, int64_t count) {
  LogFields fields = written.fields;
  fields.emplace_back(kRepeatsName, count);
  sink_(FormatLogEntry(written.level, written.message, fields, written.where, ""));
}

void RepeatedEntries::ForgetLocked(RecentList::iterator entry) {
  byText_.erase(entry->first);
  recent_.erase(entry);
}

}  // namespace orvik
