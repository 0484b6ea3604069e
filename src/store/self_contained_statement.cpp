#include "store/self_contained_statement.h"

#include <array>

namespace orvik {

namespace {

// The characters that may open a quoted run or a comment; every statement of a server batch is
// scanned, so the rest are passed over with one look-up each.
constexpr std::array<bool, 256> kOpeners = [] {
  std::array<bool, 256> openers{};
  for (char c : std::string_view("'\"[/-")) openers[static_cast<unsigned char>(c)] = true;
  return openers;
}();

// The position after the closing `close` of a quoted run that starts at `at` (on the opening
// character); a doubled `close` stands for itself. npos when the run is not closed.
size_t SkipQuoted(std::string_view text, size_t at, char close) {
  for (size_t i = text.find(close, at + 1); i != std::string_view::npos; i = text.find(close, i + 2)) {
    if (i + 1 == text.size() || text[i + 1] != close) return i + 1;
  }
  return std::string_view::npos;
}

// Block comments nest in T-SQL.
size_t SkipBlockComment(std::string_view text, size_t at) {
  int depth = 0;
  for (size_t i = at; i + 1 < text.size(); ++i) {
    if (text[i] == '/' && text[i + 1] == '*') {
      ++depth;
      ++i;
    } else if (text[i] == '*' && text[i + 1] == '/') {
      ++i;
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

bool IsSelfContained(std::string_view statement) {
  size_t i = 0;
  while (i < statement.size()) {
    const char c = statement[i];
    size_t next = i + 1;
    if (!kOpeners[static_cast<unsigned char>(c)]) {
      i = next;
      continue;
    }
    if (c == '\'') {
      next = SkipQuoted(statement, i, '\'');
    } else if (c == '"') {
      next = SkipQuoted(statement, i, '"');
    } else if (c == '[') {
      next = SkipQuoted(statement, i, ']');
    } else if (c == '/' && i + 1 < statement.size() && statement[i + 1] == '*') {
      next = SkipBlockComment(statement, i);
    } else if (c == '-' && i + 1 < statement.size() && statement[i + 1] == '-') {
      // A line comment ends at the line's end; the batch puts a line break after each statement.
      next = statement.find('\n', i);
      if (next == std::string_view::npos) return true;
    }
    if (next == std::string_view::npos) return false;
    i = next;
  }
  return true;
}

}  // namespace orvik
