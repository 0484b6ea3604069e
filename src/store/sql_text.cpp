/*
 * Prepares names and texts for use inside statements: QuoteEscaped doubles the quotes of a literal
 * whose outer quotes the caller writes, while SqlName passes plain names through and puts others
 * in brackets.
 */
#include "store/sql_text.h"

namespace orvik {

namespace {

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Letters (any non-ASCII UTF-8 byte counts as one), "_", "@", "#" first; then also digits and "$".
bool IsRegularIdentifier(std::string_view name) {
  if (name.empty()) return false;
  auto first = static_cast<unsigned char>(name[0]);
  if (!IsLetter(first) && first != '@' && first != '#') return false;
  for (unsigned char c : name.substr(1))
    if (!IsLetter(c) && !IsDigit(c) && c != '@' && c != '#' && c != '$') return false;
  return true;
}

// Regular identifiers joined by dots, as in dbo.T_ROOM.
bool IsPlainName(std::string_view name) {
  for (;;) {
    auto dot = name.find('.');
    // Without a dot, substr takes the rest of the name. An empty part, as in "a..b", is no
    // identifier, so the whole name gets brackets.
    if (!IsRegularIdentifier(name.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

}  // namespace

std::string QuoteEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

std::string SqlName(std::string_view name) {
  if (IsPlainName(name)) return std::string(name);
  std::string out = "[";
  for (char c : name) {
    out += c;
    // A closing bracket inside the name would end it early, so a]b becomes [a]]b].
    if (c == ']') out += ']';
  }
  return out + "]";
}

}  // namespace orvik
