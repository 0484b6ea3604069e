#pragma once
// Lexing of T-SQL text into tokens; comments are dropped, names keep how they were written.
#include <string>
#include <string_view>
#include <vector>

namespace emu {

enum class TokenKind {
  Word,        // bare name or keyword
  QuotedName,  // [name] or "name"
  String,      // 'text'; `national` tells N'text'
  Number,      // 12, 1.5, 1e3
  Binary,      // 0x1F
  Variable,    // @name, @@name
  Symbol,      // operators and punctuation
};

struct Token {
  TokenKind kind;
  std::string text;  // names and strings unquoted; symbols as written
  int line = 1;
  bool national = false;

  bool IsWord(std::string_view word) const;  // a bare word equal to `word`, ignoring case
  bool IsSymbol(std::string_view symbol) const { return kind == TokenKind::Symbol && text == symbol; }
  bool IsName() const { return kind == TokenKind::Word || kind == TokenKind::QuotedName; }
};

// Fails only on an unterminated string, quoted name or comment; `error` then holds the text
// SQL Server would report.
bool Tokenize(std::string_view sql, std::vector<Token>& tokens, std::string& error, int& errorLine);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string ToUpper(std::string_view text);

}  // namespace emu
