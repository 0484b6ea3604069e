#pragma once
// What an outside text may cost in the log and in the alerts. A server's failing statement of
// megabytes keeps its head and its tail, and a line break inside a reply body cannot start a
// line of its own that reads like an entry.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvik {

inline constexpr size_t kMaxLogTextBytes = 4096;
// The chat takes no more in one text message.
inline constexpr size_t kMaxAlertTextBytes = 2048;

// `text` itself when it has at most `limit` bytes; else its head and its tail around
// "……（中间省略 N 字节）……", at most `limit` bytes in all, cut between UTF-8 characters.
std::string ShortenedText(std::string_view text, size_t limit);

// A message as an entry holds it: line breaks at its end dropped (the entry ends its own line),
// every other line break, tab and control character written as \n, \r, \t or \xNN, then
// shortened to kMaxLogTextBytes.
std::string LogEntryText(std::string_view text);

}  // namespace orvik
