#include "log/entry_text.h"

#include <fmt/format.h>

namespace orvik {
namespace {

bool ContinuesACharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string CutMarker(size_t cut) { return fmt::format("……（中间省略 {} 字节）……", cut); }

}  // namespace

std::string ShortenedText(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // The marker for the whole text is the longest it can be: what is cut is always less.
  const size_t marker = CutMarker(text.size()).size();
  const size_t kept = limit > marker ? limit - marker : 0;
  size_t headEnd = kept / 2;
  while (headEnd > 0 && ContinuesACharacter(text[headEnd])) --headEnd;
  size_t tailStart = text.size() - (kept - kept / 2);
  while (tailStart < text.size() && ContinuesACharacter(text[tailStart])) ++tailStart;
  std::string out(text.substr(0, headEnd));
  out += CutMarker(tailStart - headEnd);
  out += text.substr(tailStart);
  return out;
}

std::string LogEntryText(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\t') {
      escaped += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      escaped += fmt::format("\\x{:02x}", byte);
    } else {
      escaped += c;
    }
  }
  return ShortenedText(escaped, kMaxLogTextBytes);
}

}  // namespace orvik
