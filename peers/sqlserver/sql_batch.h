#pragma once
// Splits a batch into statements, with IF/ELSE and BEGIN...END blocks. T-SQL needs no
// semicolons between statements, so a statement ends where the next one can begin.
#include <optional>
#include <vector>

#include "engine.h"
#include "sql_token.h"

namespace emu {

struct StatementNode {
  enum class Kind { Simple, If, Block };
  Kind kind = Kind::Simple;
  size_t begin = 0, end = 0;  // tokens of a simple statement, or of an IF's condition
  std::vector<StatementNode> children;  // IF: then [, else]; block: its statements
};

std::optional<SqlError> ParseBatch(const std::vector<Token>& tokens, std::vector<StatementNode>& statements);

}  // namespace emu
