/*
 * Splits T-SQL text into tokens in one left-to-right pass, choosing each token's kind from its
 * first one or two characters. The order of the tests matters, since N'..' also looks like a word
 * and 0x.. like a number. Keywords are not told apart from names here; callers do that with
 * Token::IsWord. Tokens are appended to the caller's vector, and those found before an error stay
 * in it.
 */
#include "sql_token.h"

#include <cctype>

namespace emu {

// Compares byte by byte, so in the default "C" locale only ASCII letters fold. The unsigned char
// casts are needed because toupper is undefined for negative values, which UTF-8 bytes can be in a
// signed char.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A quoted name never matches, so [select] can serve as an identifier where a bare select is a
// keyword.
bool Token::IsWord(std::string_view word) const {
  return kind == TokenKind::Word && EqualsIgnoreCase(text, word);
}

namespace {

// Bytes from 0x80 up count as letters, which keeps multi-byte UTF-8 characters whole inside a
// name.
bool IsNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80; }
bool IsNamePart(unsigned char c) { return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c == '@' || c >= 0x80; }

}  // namespace

bool Tokenize(std::string_view sql, std::vector<Token>& tokens, std::string& error, int& errorLine) {
  size_t i = 0;
  int line = 1;
  const size_t n = sql.size();
  // Moves `i` while counting newlines, for tokens and comments that can span lines. Branches whose
  // text cannot hold a newline set `i` directly.
  auto advanceTo = [&](size_t to) {
    for (; i < to; ++i)
      if (sql[i] == '\n') ++line;
  };
  while (i < n) {
    unsigned char c = sql[i];
    if (c == '\n') { ++line; ++i; continue; }
    if (std::isspace(c)) { ++i; continue; }
    // Stops at the newline rather than past it, so the main loop counts it.
    if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      // Block comments nest in T-SQL.
      int depth = 0;
      size_t j = i;
      int startLine = line;
      do {
        if (j + 1 < n && sql[j] == '/' && sql[j + 1] == '*') { ++depth; j += 2; continue; }
        if (j + 1 < n && sql[j] == '*' && sql[j + 1] == '/') { --depth; j += 2; continue; }
        ++j;
      } while (depth > 0 && j < n);
      if (depth > 0) {
        error = "Missing end comment mark '*/'.";
        errorLine = startLine;
        return false;
      }
      advanceTo(j);
      continue;
    }
    // Records the line before any advance, so a token spanning lines carries the one it starts on.
    Token token{TokenKind::Symbol, {}, line};
    bool national = (c == 'N' || c == 'n') && i + 1 < n && sql[i + 1] == '\'';
    if (c == '\'' || national) {
      size_t j = i + (national ? 2 : 1);
      std::string text;
      bool closed = false;
      while (j < n) {
        if (sql[j] == '\'') {
          // A doubled quote stands for one quote and does not end the string: 'it''s' gives it's.
          if (j + 1 < n && sql[j + 1] == '\'') { text += '\''; j += 2; continue; }
          closed = true;
          ++j;
          break;
        }
        text += sql[j++];
      }
      if (!closed) {
        error = "Unclosed quotation mark after the character string '" + text + "'.";
        errorLine = line;
        return false;
      }
      token.kind = TokenKind::String;
      token.text = std::move(text);
      token.national = national;
      advanceTo(j);
      tokens.push_back(std::move(token));
      continue;
    }
    // Only the closing character is escaped by doubling: [a]]b] gives a]b, while a [ inside is
    // plain text.
    if (c == '[' || c == '"') {
      char close = c == '[' ? ']' : '"';
      size_t j = i + 1;
      std::string text;
      bool closed = false;
      while (j < n) {
        if (sql[j] == close) {
          if (j + 1 < n && sql[j + 1] == close) { text += close; j += 2; continue; }
          closed = true;
          ++j;
          break;
        }
        text += sql[j++];
      }
      if (!closed) {
        error = "Unclosed quotation mark after the character string '" + text + "'.";
        errorLine = line;
        return false;
      }
      token.kind = TokenKind::QuotedName;
      token.text = std::move(text);
      advanceTo(j);
      tokens.push_back(std::move(token));
      continue;
    }
    // The prefix is dropped, so 0x1F gives 1F, and a bare 0x gives empty text.
    if (c == '0' && i + 1 < n && (sql[i + 1] == 'x' || sql[i + 1] == 'X')) {
      size_t j = i + 2;
      while (j < n && std::isxdigit(static_cast<unsigned char>(sql[j]))) ++j;
      token.kind = TokenKind::Binary;
      token.text = std::string(sql.substr(i + 2, j - i - 2));
      i = j;
      tokens.push_back(std::move(token));
      continue;
    }
    if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
      size_t j = i;
      while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
      if (j < n && sql[j] == '.') {
        ++j;
        while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
      }
      if (j < n && (sql[j] == 'e' || sql[j] == 'E')) {
        size_t k = j + 1;
        if (k < n && (sql[k] == '+' || sql[k] == '-')) ++k;
        // The exponent is taken only if a digit follows: 1e-3 is one number, but 1e gives the
        // number 1 and then the word e. A leading sign is a separate symbol.
        if (k < n && std::isdigit(static_cast<unsigned char>(sql[k]))) {
          j = k;
          while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
        }
      }
      token.kind = TokenKind::Number;
      token.text = std::string(sql.substr(i, j - i));
      i = j;
      tokens.push_back(std::move(token));
      continue;
    }
    // The text keeps its @ or @@ prefix.
    if (c == '@') {
      size_t j = i + 1;
      if (j < n && sql[j] == '@') ++j;
      while (j < n && IsNamePart(static_cast<unsigned char>(sql[j]))) ++j;
      token.kind = TokenKind::Variable;
      token.text = std::string(sql.substr(i, j - i));
      i = j;
      tokens.push_back(std::move(token));
      continue;
    }
    if (IsNameStart(c)) {
      size_t j = i + 1;
      while (j < n && IsNamePart(static_cast<unsigned char>(sql[j]))) ++j;
      token.kind = TokenKind::Word;
      token.text = std::string(sql.substr(i, j - i));
      i = j;
      tokens.push_back(std::move(token));
      continue;
    }
    // Tried before single characters, so >= is not split into > and =. A character that fits
    // nothing else becomes a one-byte symbol instead of an error.
    static const char* const kTwoCharSymbols[] = {"<>", "!=", ">=", "<=", "!<", "!>", "+=", "-=", "*=", "/=", "::"};
    std::string_view rest = sql.substr(i);
    bool matched = false;
    for (const char* symbol : kTwoCharSymbols) {
      if (rest.substr(0, 2) == symbol) {
        token.text = symbol;
        i += 2;
        matched = true;
        break;
      }
    }
    if (!matched) {
      token.text = std::string(1, static_cast<char>(c));
      ++i;
    }
    tokens.push_back(std::move(token));
  }
  return true;
}

}  // namespace emu
