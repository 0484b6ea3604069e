/*
 * Groups the tokens of a batch into a tree of statements by recursive descent. ParseList collects
 * statements up to the end of the input or of the enclosing block, ParseOne tells IF and BEGIN
 * blocks from simple statements, and ParseIf goes back to ParseOne for each branch. They share the
 * cursor pos_, which only moves forward; ConditionEnd and SimpleEnd look ahead without moving it.
 * Nodes hold index ranges into the token vector, so they mean something only together with that
 * vector.
 */
#include "sql_batch.h"

#include <array>
#include <string_view>

#include "sql_error.h"

namespace emu {

namespace {

// WITH is not listed, so it starts a statement only where one is already expected, as after a
// semicolon. In "SELECT 1 WITH c AS ..." it stays part of the SELECT.
constexpr std::array<std::string_view, 26> kStatementStarts{
    "SELECT", "INSERT", "UPDATE", "DELETE", "CREATE", "ALTER", "DROP", "TRUNCATE", "EXEC", "EXECUTE",
    "DECLARE", "PRINT", "COMMIT", "ROLLBACK", "USE", "RETURN", "RAISERROR", "THROW", "SAVE", "SET",
    "BEGIN", "END", "IF", "ELSE", "WHILE", "WAITFOR"};

bool IsStatementStart(const Token& token) {
  if (token.kind != TokenKind::Word) return false;
  for (auto word : kStatementStarts)
    if (token.IsWord(word)) return true;
  return false;
}

// ALTER and DROP also appear inside ALTER TABLE (ALTER COLUMN, DROP COLUMN x, DROP x); they
// begin a statement only when an object kind follows.
bool BeginsSchemaStatement(const std::vector<Token>& t, size_t i) {
  if (i + 1 >= t.size()) return false;
  static const char* const kKinds[] = {"TABLE", "DATABASE", "INDEX", "VIEW", "PROCEDURE", "PROC", "FUNCTION",
                                       "TRIGGER", "SCHEMA", "TYPE", "USER", "STATISTICS", "LOGIN"};
  for (const char* kind : kKinds)
    if (t[i + 1].IsWord(kind)) return true;
  return false;
}

class BatchParser {
 public:
  explicit BatchParser(const std::vector<Token>& tokens) : t_(tokens) {}

  // With `inBlock` set, this stops on the END without consuming it, and the caller steps over it.
  // An END outside a block and a block without END are both errors.
  std::optional<SqlError> ParseList(std::vector<StatementNode>& out, bool inBlock) {
    while (pos_ < t_.size()) {
      if (t_[pos_].IsSymbol(";")) { ++pos_; continue; }
      if (t_[pos_].IsWord("END")) {
        if (inBlock) return std::nullopt;
        return Syntax(pos_);
      }
      StatementNode node;
      if (auto error = ParseOne(node)) return error;
      out.push_back(std::move(node));
    }
    if (inBlock) return errors::IncorrectSyntaxAtEnd();
    return std::nullopt;
  }

 private:
  // `at` must be a valid index, since the message and the line both come from that token; callers
  // use IncorrectSyntaxAtEnd once the tokens have run out.
  SqlError Syntax(size_t at) const {
    SqlError error = errors::IncorrectSyntax(t_[at].text);
    error.line = t_[at].line;
    return error;
  }

  std::optional<SqlError> ParseOne(StatementNode& node) {
    while (pos_ < t_.size() && t_[pos_].IsSymbol(";")) ++pos_;
    if (pos_ >= t_.size()) return errors::IncorrectSyntaxAtEnd();
    const Token& first = t_[pos_];
    if (first.IsWord("ELSE")) return Syntax(pos_);
    if (first.IsWord("IF")) return ParseIf(node);
    // BEGIN TRAN and BEGIN TRANSACTION fall through to the simple statements; any other BEGIN
    // opens a block.
    if (first.IsWord("BEGIN") && !(pos_ + 1 < t_.size() && (t_[pos_ + 1].IsWord("TRAN") || t_[pos_ + 1].IsWord("TRANSACTION")))) {
      ++pos_;
      node.kind = StatementNode::Kind::Block;
      if (auto error = ParseList(node.children, true)) return error;
      ++pos_;  // END
      return std::nullopt;
    }
    node.kind = StatementNode::Kind::Simple;
    node.begin = pos_;
    // SimpleEnd returns at least start + 1, so the cursor advances even over a word it does not
    // know, and ParseList cannot loop forever.
    node.end = SimpleEnd(pos_);
    pos_ = node.end;
    return std::nullopt;
  }

  std::optional<SqlError> ParseIf(StatementNode& node) {
    node.kind = StatementNode::Kind::If;
    node.begin = ++pos_;
    node.end = ConditionEnd(pos_);
    if (node.end == node.begin) return pos_ < t_.size() ? Syntax(pos_) : errors::IncorrectSyntaxAtEnd();
    pos_ = node.end;
    StatementNode then;
    if (auto error = ParseOne(then)) return error;
    node.children.push_back(std::move(then));
    // The search for ELSE uses its own index, so pos_ stays put when none follows. In "IF a = 1 IF
    // b = 1 SELECT 1; ELSE SELECT 2" the inner IF looks first and takes the ELSE.
    size_t look = pos_;
    while (look < t_.size() && t_[look].IsSymbol(";")) ++look;
    if (look < t_.size() && t_[look].IsWord("ELSE")) {
      pos_ = look + 1;
      StatementNode otherwise;
      if (auto error = ParseOne(otherwise)) return error;
      node.children.push_back(std::move(otherwise));
    }
    return std::nullopt;
  }

  // Only keywords outside parentheses and CASE end the condition: "IF EXISTS (SELECT 1 FROM t)
  // DROP TABLE t" passes over the SELECT and ends at DROP.
  size_t ConditionEnd(size_t i) const {
    int depth = 0, caseDepth = 0;
    for (; i < t_.size(); ++i) {
      const Token& token = t_[i];
      if (token.IsSymbol("(")) ++depth;
      else if (token.IsSymbol(")")) --depth;
      else if (token.IsWord("CASE")) ++caseDepth;
      else if (token.IsWord("END") && caseDepth > 0) --caseDepth;
      else if (depth == 0 && caseDepth == 0 && IsStatementStart(token)) return i;
    }
    return i;
  }

  // Where the simple statement that starts at `start` ends.
  size_t SimpleEnd(size_t start) const {
    const Token& first = t_[start];
    bool isInsert = first.IsWord("INSERT");
    bool isUpdate = first.IsWord("UPDATE");
    bool isAlter = first.IsWord("ALTER");
    bool isWith = first.IsWord("WITH");
    bool isBeginTran = first.IsWord("BEGIN");
    bool seenSet = false, seenBody = false;
    int depth = 0, caseDepth = 0;
    size_t i = start + (isBeginTran ? 2 : 1);
    for (; i < t_.size(); ++i) {
      const Token& token = t_[i];
      const Token* previous = i > start ? &t_[i - 1] : nullptr;
      if (token.IsSymbol("(")) { ++depth; continue; }
      if (token.IsSymbol(")")) { --depth; continue; }
      if (token.IsWord("CASE")) { ++caseDepth; continue; }
      // An END that closes a CASE is used up here. In "SELECT CASE WHEN a = 1 THEN 2 END END" the
      // second END finds caseDepth 0 and ends the statement, leaving it for the enclosing block.
      if (token.IsWord("END") && caseDepth > 0) { --caseDepth; continue; }
      if (depth > 0 || caseDepth > 0) continue;
      // The semicolon stays outside the range; ParseList skips it.
      if (token.IsSymbol(";")) return i;
      if (!IsStatementStart(token)) continue;
      if (token.IsWord("SELECT")) {
        // A SELECT after a set operator continues the query, so "SELECT 1 UNION ALL SELECT 2" is
        // one statement.
        if (previous && (previous->IsWord("UNION") || previous->IsWord("ALL") || previous->IsWord("EXCEPT") ||
                         previous->IsWord("INTERSECT")))
          continue;
        if ((isInsert || isWith) && !seenBody) { seenBody = true; continue; }
      }
      if (isWith && !seenBody && (token.IsWord("INSERT") || token.IsWord("UPDATE") || token.IsWord("DELETE"))) {
        seenBody = true;
        continue;
      }
      // The first SET of an UPDATE is its own clause, a second one starts a new statement: "UPDATE
      // t SET a = 1 SET NOCOUNT ON" ends before the second SET.
      if (token.IsWord("SET") && ((isUpdate && !seenSet) || isAlter)) { seenSet = true; continue; }
      if ((token.IsWord("UPDATE") || token.IsWord("DELETE")) && previous && previous->IsWord("ON")) continue;
      if ((token.IsWord("ALTER") || token.IsWord("DROP")) && !BeginsSchemaStatement(t_, i)) continue;
      if (token.IsWord("IF") && previous && (previous->IsWord("TABLE") || previous->IsWord("INDEX") ||
                                             previous->IsWord("VIEW") || previous->IsWord("PROCEDURE")))
        continue;  // DROP TABLE IF EXISTS
      if (isInsert && token.IsWord("EXEC")) continue;
      return i;
    }
    return i;
  }

  const std::vector<Token>& t_;
  size_t pos_ = 0;
};

}  // namespace

// Statements are appended to `statements`, and those completed before an error remain there.
std::optional<SqlError> ParseBatch(const std::vector<Token>& tokens, std::vector<StatementNode>& statements) {
  BatchParser parser(tokens);
  return parser.ParseList(statements, false);
}

}  // namespace emu
