#include "store/coarse_key.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <utility>

namespace orvik {

namespace {

// Stands for every letter whose case or width variants a collation may match: all of them
// compare alike here.
constexpr char kAnyLetter = '\x01';

std::optional<std::string> CanonicalInteger(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  if (text == "0") negative = false;
  return (negative ? "-" : "") + std::string(text);
}

// One UTF-8 sequence at `at`: its code point and length; a broken byte counts as itself.
std::pair<uint32_t, size_t> CodePointAt(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (at + length > text.size()) length = 1;
  if (length == 1) return {lead, 1};
  uint32_t cp = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return {cp, length};
}

bool IsIdeograph(uint32_t cp) { return (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF); }

}  // namespace

std::string CoarseKey(std::string_view keyLiteral, bool isInt) {
  if (isInt) {
    if (auto integer = CanonicalInteger(keyLiteral)) return *integer;
  }
  std::string_view text = keyLiteral;
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') text = text.substr(1, text.size() - 2);
  std::string coarse;
  coarse.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    auto [cp, length] = CodePointAt(text, at);
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;  // full-width forms match their ASCII letters
    if (cp == 0x3000) cp = ' ';
    if (cp < 0x80) {
      coarse += static_cast<char>(std::tolower(static_cast<int>(cp)));
    } else if (IsIdeograph(cp)) {
      coarse.append(text.substr(at, length));  // no case, no width: compared as they are
    } else {
      coarse += kAnyLetter;
    }
    at += length;
  }
  while (!coarse.empty() && coarse.back() == ' ') coarse.pop_back();
  return coarse;
}

}  // namespace orvik
