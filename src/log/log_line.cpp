#include "log/log_line.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <type_traits>

#include "log/entry_text.h"
#include "platform/local_clock.h"

namespace orvik {
namespace {

// Invalid UTF-8 in a value must not cost the entry: it is replaced, never thrown about.
std::string CompactJson(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string LogFieldsText(const LogFields& fields) {
  std::string text = "{";
  for (const auto& [name, value] : fields) {
    if (text.size() > 1) text += ',';
    text += CompactJson(name);
    text += ':';
    text += CompactJson(std::visit(
        [](const auto& v) {
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
            return nlohmann::json(ShortenedText(v, kMaxLogTextBytes));
          } else {
            return nlohmann::json(v);
          }
        },
        value));
  }
  text += '}';
  return text;
}

std::string FormatLogTime(std::chrono::system_clock::time_point when) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when - seconds).count();
  const LocalClock local = LocalClockAt(seconds);
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}{}", local.fields, millis, UtcOffsetText(local.offset));
}

std::string CallerOf(const std::source_location& where) {
  constexpr std::string_view separators = "/\\";
  const std::string_view file = where.file_name();
  std::string_view::size_type start = 0;
  const auto last = file.find_last_of(separators);
  if (last != std::string_view::npos && last > 0) {
    const auto folder = file.find_last_of(separators, last - 1);
    if (folder != std::string_view::npos) start = folder + 1;
  }
  std::string caller(file.substr(start));
  for (char& c : caller) {
    if (c == '\\') c = '/';
  }
  return fmt::format("{}:{}", caller, where.line());
}

std::string FormatLogEntry(std::string_view level, std::string_view message, const LogFields& fields,
                           const std::source_location& where, std::string_view stackTrace) {
  std::string entry = fmt::format("{}\t{}\t{}", level, CallerOf(where), LogEntryText(message));
  if (!fields.empty()) {
    entry += '\t';
    entry += LogFieldsText(fields);
  }
  entry += '\n';
  entry += stackTrace;
  return entry;
}

}  // namespace orvik
