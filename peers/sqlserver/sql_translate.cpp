/*
 * Rewrites tokenized T-SQL as SQLite SQL text, working on half-open ranges of token indexes and
 * building no syntax tree. A StatementTranslator checks the parentheses, picks the verb, and sends
 * query text through Tokens, which hands each piece to Element, to the comparison and ORDER BY
 * handling, or to Arithmetic. Nested pieces go to a child translator whose finished text the
 * caller splices into its own; the child's parent pointer lets it look up types in the outer
 * tables. InferType reads types from the tokens, and these decide where emu_ functions stand in
 * for SQLite's operators. Types come from the tables collected so far, so FROM has to be
 * translated before the outermost select list and before the result hints. An empty optional means
 * success, and an error ends the translation before the SQL is handed out.
 */
#include "sql_translate.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>

#include "sql_change_tracking.h"
#include "sql_collation.h"
#include "sql_decimal.h"
#include "sql_error.h"
#include "sql_sqlite.h"
#include "sql_type.h"
#include "sql_value.h"

namespace emu {

namespace {

// Words that end an operand and cannot serve as a bare alias or column name. The size is written
// out, so a new word needs the 47 raised with it, or the initializer no longer fits and the build
// fails.
constexpr std::array<std::string_view, 47> kKeywords{
    "SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "IN", "IS", "NULL", "LIKE", "BETWEEN", "EXISTS",
    "ORDER", "BY", "GROUP", "HAVING", "AS", "ON", "JOIN", "INNER", "LEFT", "RIGHT", "OUTER", "CROSS",
    "FULL", "UNION", "ALL", "DISTINCT", "CASE", "WHEN", "THEN", "ELSE", "END", "ASC", "DESC", "INSERT",
    "INTO", "VALUES", "UPDATE", "SET", "DELETE", "TOP", "ESCAPE", "DEFAULT", "EXCEPT", "INTERSECT", "COLLATE"};

// Matches bare words only: [order] or "order" arrives as a QuotedName and stays usable as a
// column. LEFT and RIGHT count as keywords because of joins, so Element tests for the functions of
// the same name separately.
bool IsKeyword(const Token& token) {
  if (token.kind != TokenKind::Word) return false;
  for (auto word : kKeywords)
    if (token.IsWord(word)) return true;
  return token.IsWord("OPTION") || token.IsWord("WITH") || token.IsWord("PERCENT") || token.IsWord("ANY") ||
         token.IsWord("SOME");
}

// The words that close a select list or a FROM list at the same parenthesis level. Tokens relies
// on this to know that a comma after GROUP BY separates expressions and not tables.
bool IsClauseEnd(const Token& token) {
  return token.IsWord("WHERE") || token.IsWord("GROUP") || token.IsWord("ORDER") || token.IsWord("HAVING") ||
         token.IsWord("UNION") || token.IsWord("EXCEPT") || token.IsWord("INTERSECT") || token.IsWord("OPTION");
}

std::string NameText(const Token& token) { return token.text; }

// Table and ChangeTable sources lead to a catalog table and so to column types. System and Derived
// sources are recorded without one, and columns that come from them have no known type.
enum class SourceKind { Table, ChangeTable, System, Derived };

// One entry of a FROM list, or the target of a DML statement. The table pointer is borrowed from
// the catalog in the context and is null for System and Derived sources.
struct Source {
  SourceKind kind;
  std::string alias;  // how the query refers to it
  const TableInfo* table = nullptr;  // the table, or the tracked table of CHANGETABLE
};

// An expression of operands joined by + - * / % at one level.
struct ArithmeticParts {
  // Half-open token ranges, each with its leading signs. `a + b * 2` gives three operands and the
  // operators '+' and '*'; there is one operator fewer than operands. Precedence is not settled
  // here but in FoldArithmetic.
  std::vector<std::pair<size_t, size_t>> operands;
  std::vector<char> operators;  // operators[k] stands between operands k and k + 1
};

// Tells the operators of a term from + and -, which FoldArithmetic applies after the terms are
// done.
bool Multiplies(char op) { return op == '*' || op == '/' || op == '%'; }

// An output column whose type is still to be found: its name and the token range of its
// expression. The range is kept instead of the type so that the type can be inferred once the
// sources are complete.
struct PendingHint {
  std::string outputName;
  size_t begin, end;
};

ColumnType MakeType(SqlType type, int length = 0, int precision = 0, int scale = 0) {
  ColumnType out;
  out.type = type;
  out.length = length;
  out.precision = precision;
  out.scale = scale;
  return WithDefaults(out);
}

// Translates one statement or one piece of it. It keeps references to the context and the tokens
// and a raw pointer to its parent, so all three must outlive it; children are locals of the
// parent's methods, which ensures that. Text collects in sql_, and a piece that must be wrapped or
// reordered gets a translator of its own so that its text can be taken separately.
class StatementTranslator {
 public:
  StatementTranslator(const TranslationContext& context, const std::vector<Token>& tokens,
                      const StatementTranslator* parent = nullptr)
      : c_(context), t_(tokens), parent_(parent) {}

  // The range must hold at least one token, because the first one picks the verb and is read
  // without a check. Balanced runs first since the later steps search for closing parentheses. On
  // an error `out` may already carry the verb and target table, but its SQL and hints are left
  // alone.
  std::optional<SqlError> Statement(size_t begin, size_t end, Translation& out) {
    if (auto error = Balanced(begin, end)) return error;
    if (auto error = HiddenRowIdentifier(begin, end)) return error;
    const Token& first = t_[begin];
    std::optional<SqlError> error;
    if (first.IsWord("SELECT") || first.IsWord("WITH") || first.IsSymbol("(")) {
      out.verb = StatementVerb::Select;
      error = Query(begin, end, true);
    } else if (first.IsWord("INSERT")) {
      out.verb = StatementVerb::Insert;
      error = Insert(begin + 1, end, out);
    } else if (first.IsWord("UPDATE")) {
      out.verb = StatementVerb::Update;
      error = Update(begin + 1, end, out);
    } else if (first.IsWord("DELETE")) {
      out.verb = StatementVerb::Delete;
      error = Delete(begin + 1, end, out);
    } else {
      error = SyntaxAt(begin);
    }
    if (error) return error;
    // Has to wait until the whole statement is translated: the types of output columns depend on
    // sources_, which the FROM clause fills after the select list has been passed in the text.
    ResolveHints();
    out.sql = std::move(sql_);
    out.hints = std::move(hints_);
    return std::nullopt;
  }

  // For an expression that stands alone, with no FROM and no tables of its own. It passes
  // `outermost` as false so that a range that is arithmetic as a whole gets the typed treatment at
  // the start of Tokens.
  std::optional<SqlError> Expression(size_t begin, size_t end, std::string& out) {
    if (begin >= end) return errors::IncorrectSyntaxAtEnd();
    if (auto error = Balanced(begin, end)) return error;
    if (auto error = Tokens(begin, end, false)) return error;
    out = std::move(sql_);
    return std::nullopt;
  }

 private:
  // Every later step relies on parentheses that close within the statement.
  std::optional<SqlError> Balanced(size_t begin, size_t end) const {
    // Counting alone would accept `)(`, so a depth below zero is an error at that closing
    // parenthesis. A parenthesis left open is reported at the last token of the range.
    int depth = 0;
    for (size_t i = begin; i < end; ++i) {
      if (t_[i].IsSymbol("(")) ++depth;
      else if (t_[i].IsSymbol(")") && --depth < 0) return SyntaxAt(i);
    }
    if (depth > 0) return SyntaxAt(end - 1);
    return std::nullopt;
  }

  // SQLite's hidden row identifier answers to these names; SQL Server has no such column. A
  // reference is refused unless a table the statement names has a real column of that name.
  std::optional<SqlError> HiddenRowIdentifier(size_t begin, size_t end) const {
    static constexpr std::string_view kHiddenNames[] = {"rowid", "_rowid_", "oid"};
    for (size_t i = begin; i < end; ++i) {
      // A name followed by '(' is a call and not a column, so it is passed over.
      if (!t_[i].IsName() || (i + 1 < end && t_[i + 1].IsSymbol("("))) continue;
      bool hidden = false;
      for (auto name : kHiddenNames) hidden = hidden || EqualsIgnoreCase(t_[i].text, name);
      if (!hidden) continue;
      if (i > begin && t_[i - 1].IsWord("AS")) continue;  // an alias
      // The whole statement is searched, because a column can be used in the text before the FROM
      // that names its table.
      if (!ColumnOfNamedTable(t_[i].text, begin, end)) return At(errors::InvalidColumnName(t_[i].text), i);
    }
    return std::nullopt;
  }

  // A column of that name in a table that the tokens [begin, end) name; a stand-in for the
  // statement's own sources where those are not known yet.
  const ColumnInfo* ColumnOfNamedTable(std::string_view column, size_t begin, size_t end) const {
    // Tries every name token as a table name, so table names are found wherever they stand and
    // other names simply miss. The first table in text order that has the column wins: with `FROM
    // a JOIN b` and a column x in both, the result is a's x. A qualifier on the column is not
    // considered.
    for (size_t k = begin; k < end; ++k) {
      if (!t_[k].IsName()) continue;
      const TableInfo* table = c_.catalog.Find(t_[k].text);
      if (const ColumnInfo* info = table ? table->Column(column) : nullptr) return info;
    }
    return nullptr;
  }

  // An index past the last token gives the error for an unexpected end, which then gets no line
  // number. Callers may therefore pass the position where a token was expected without checking it
  // first.
  SqlError SyntaxAt(size_t at) const {
    SqlError error = at < t_.size() ? errors::IncorrectSyntax(t_[at].text) : errors::IncorrectSyntaxAtEnd();
    if (at < t_.size()) error.line = t_[at].line;
    return error;
  }

  SqlError At(SqlError error, size_t at) const {
    if (at < t_.size()) error.line = t_[at].line;
    return error;
  }

  // `open` is the index of the '(' itself. Returns `end` when nothing closes it, so a caller
  // either compares the result with `end` or relies on Balanced having run over the statement.
  size_t MatchingParen(size_t open, size_t end) const {
    int depth = 0;
    for (size_t i = open; i < end; ++i) {
      if (t_[i].IsSymbol("(")) ++depth;
      else if (t_[i].IsSymbol(")") && --depth == 0) return i;
    }
    return end;
  }

  // Splits [begin, end) at commas outside parentheses.
  std::vector<std::pair<size_t, size_t>> SplitCommas(size_t begin, size_t end) const {
    std::vector<std::pair<size_t, size_t>> parts;
    int depth = 0;
    size_t start = begin;
    for (size_t i = begin; i < end; ++i) {
      if (t_[i].IsSymbol("(")) ++depth;
      else if (t_[i].IsSymbol(")")) --depth;
      else if (depth == 0 && t_[i].IsSymbol(",")) {
        parts.emplace_back(start, i);
        start = i + 1;
      }
    }
    // A trailing comma leaves an empty last part, with begin equal to end, so that callers can
    // refuse it. An empty range gives no parts at all, which is how a call without arguments
    // looks.
    if (start < end || !parts.empty()) parts.emplace_back(start, end);
    return parts;
  }

  // A dotted name starting at `at`: its parts; `at` moves past it.
  std::vector<std::string> NameParts(size_t& at, size_t end) const {
    // For `db..t` the parts are "db", "" and "t": the second dot adds the empty schema and is then
    // stepped over. For `t.*` the walk stops with `at` on the star, which Element and OperandEnd
    // count on. No name at `at` gives an empty list and leaves `at` where it was.
    std::vector<std::string> parts;
    while (at < end) {
      if (t_[at].IsName()) {
        parts.push_back(NameText(t_[at]));
        ++at;
      } else if (t_[at].IsSymbol(".") && !parts.empty()) {
        parts.emplace_back();  // db..table
      } else {
        break;
      }
      if (at < end && t_[at].IsSymbol(".")) {
        ++at;
        if (at < end && t_[at].IsSymbol(".")) continue;
        if (at < end && t_[at].IsSymbol("*")) break;
        continue;
      }
      break;
    }
    return parts;
  }

  // ---- queries -------------------------------------------------------------------------------

  std::optional<SqlError> Query(size_t begin, size_t end, bool outermost) { return Tokens(begin, end, outermost); }

  // The workhorse: emits tokens [begin, end) at one parenthesis level.
  std::optional<SqlError> Tokens(size_t begin, size_t end, bool outermost) {
    // A range that is arithmetic from end to end is offered to Arithmetic first, which may answer
    // that plain SQLite operators will do; then the loop below emits it token by token. The plain_
    // flag stops the recursion, because Arithmetic itself calls Tokens on the same range for
    // integer results.
    if (!outermost && !plain_) {
      ArithmeticParts parts;
      if (SplitArithmetic(begin, end, parts))
        if (auto handled = Arithmetic(begin, end, parts)) return *handled;
    }
    std::string limit;
    std::vector<std::pair<size_t, size_t>> starts;  // each element's first token and where its SQL begins
    bool inFrom = false, expectTable = false, selectListDone = false;
    struct { size_t begin = 0, end = 0, at = 0; } selectList;
    for (size_t i = begin; i < end;) {
      const Token& token = t_[i];
      if (token.IsWord("SELECT")) {
        Emit("SELECT");
        ++i;
        if (i < end && (token.IsWord("SELECT") && (t_[i].IsWord("DISTINCT") || t_[i].IsWord("ALL")))) {
          Emit(ToUpper(t_[i].text));
          ++i;
        }
        // T-SQL puts the row limit at the front and SQLite at the end, so the text is kept in
        // `limit` and emitted as the last thing. Without parentheses the limit is exactly one
        // token, as in `TOP 10`.
        if (i < end && t_[i].IsWord("TOP")) {
          if (++i >= end) return errors::IncorrectSyntaxAtEnd();
          size_t limitEnd;
          if (i < end && t_[i].IsSymbol("(")) {
            limitEnd = MatchingParen(i, end) + 1;
          } else {
            limitEnd = i + 1;
          }
          StatementTranslator inner = Inner();
          if (auto error = inner.Tokens(i, limitEnd, false)) return error;
          limit = inner.sql_;
          i = limitEnd;
          if (i < end && t_[i].IsWord("PERCENT")) return At(errors::Unsupported("TOP ... PERCENT"), i);
          if (i < end && t_[i].IsWord("WITH")) return At(errors::Unsupported("TOP ... WITH TIES"), i);
        }
        size_t listEnd = SelectListEnd(i, end);
        // The place of the first outermost list is remembered and the loop goes on with what
        // follows it. Later SELECTs of a UNION and nested ones are translated in place, so only
        // this first list names the output columns and produces hints.
        if (outermost && !selectListDone) {
          // Translated once FROM is known: the types of its columns decide its arithmetic.
          selectList = {i, listEnd, sql_.size()};
          selectListDone = true;
        } else {
          if (auto error = Tokens(i, listEnd, false)) return error;
        }
        i = listEnd;
        continue;
      }
      if (token.IsWord("FROM")) {
        Emit("FROM");
        inFrom = true;
        expectTable = true;
        ++i;
        continue;
      }
      // Leaving the FROM list here keeps the commas of a later GROUP BY from being taken as the
      // start of another table reference.
      if (inFrom && IsClauseEnd(token)) inFrom = false;
      if (inFrom && token.IsWord("JOIN")) {
        Emit("JOIN");
        expectTable = true;
        ++i;
        continue;
      }
      if (inFrom && token.IsSymbol(",")) {
        Emit(",");
        expectTable = true;
        ++i;
        continue;
      }
      // Set by FROM, JOIN and a comma in the FROM list, and cleared before the reference is read.
      // The tokens after it, such as ON and its condition, are then handled as ordinary expression
      // parts.
      if (expectTable) {
        expectTable = false;
        if (auto error = TableReference(i, end)) return error;
        continue;
      }
      if (token.IsWord("WITH") && i + 1 < end && t_[i + 1].IsSymbol("(")) {
        i = MatchingParen(i + 1, end) + 1;  // table hints such as WITH (NOLOCK)
        continue;
      }
      if (token.IsWord("ORDER") && i + 1 < end && t_[i + 1].IsWord("BY")) {
        if (auto error = OrderBy(i, end)) return error;
        continue;
      }
      if (IsComparison(token)) {
        // The result is an optional in an optional: an empty outer one means the comparison was
        // not taken over and is emitted like any symbol, a filled inner one is an error, and a
        // filled outer one with an empty inner one means it is done and `i` has moved past the
        // right operand.
        auto handled = ExactComparison(begin, i, end, starts);
        if (handled && *handled) return *handled;
        if (handled) continue;
      }
      // Noted before Element writes anything, so that ExactComparison can later cut the left
      // operand back out of sql_ by its first token.
      starts.push_back({i, sql_.size()});
      if (auto error = Element(i, end)) return error;
    }
    // By now sql_ reads `SELECT FROM "t" ...`. Everything after the SELECT is cut off, the list is
    // translated with the tables known, and the cut text is put back behind it. The cut text
    // begins with the space that Emit wrote, so no separator is needed.
    if (selectListDone) {
      std::string rest = sql_.substr(selectList.at);
      sql_.resize(selectList.at);
      if (auto error = SelectList(selectList.begin, selectList.end)) return error;
      sql_ += rest;
    }
    // Goes after ORDER BY, so the rows are sorted before they are limited, as TOP needs.
    if (!limit.empty()) Emit("LIMIT " + limit);
    return std::nullopt;
  }

  // The FROM of `IS [NOT] DISTINCT FROM`, which starts no clause.
  bool EndsDistinctFrom(size_t at) const {
    // Two tokens must precede: in `a IS DISTINCT FROM b` the words before FROM are DISTINCT and
    // IS. The DISTINCT of `SELECT DISTINCT` is not preceded by IS and so does not match.
    if (at < 2 || !t_[at - 1].IsWord("DISTINCT")) return false;
    return t_[at - 2].IsWord("IS") || (at >= 3 && t_[at - 2].IsWord("NOT") && t_[at - 3].IsWord("IS"));
  }

  // A FROM inside parentheses belongs to a subquery and is skipped by the depth count. With no
  // clause after it the list runs to `end`, as in `SELECT 1`.
  size_t SelectListEnd(size_t i, size_t end) const {
    int depth = 0;
    for (; i < end; ++i) {
      if (t_[i].IsSymbol("(")) ++depth;
      else if (t_[i].IsSymbol(")")) --depth;
      else if (depth == 0 && ((t_[i].IsWord("FROM") && !EndsDistinctFrom(i)) || t_[i].IsWord("INTO") || IsClauseEnd(t_[i])))
        return i;
    }
    return i;
  }

  // Whether a value can be complete at this token. SelectList uses it to recognise an alias
  // written without AS, and Symbol to tell subtraction from a sign. END and NULL are the two
  // keywords that can finish a value.
  static bool EndsExpression(const Token& token) {
    if (token.IsName()) return !IsKeyword(token) || token.IsWord("END") || token.IsWord("NULL");
    return token.IsSymbol(")") || token.kind == TokenKind::Number || token.kind == TokenKind::String ||
           token.kind == TokenKind::Variable || token.kind == TokenKind::Binary;
  }

  // Names must stand at even offsets and dots at odd ones, so the length is odd: `a`, `t.a`,
  // `dbo.t.a`. A star is accepted in the last place, so `*` and `t.*` count too. A keyword such as
  // NULL does not.
  bool IsSimpleColumnRef(size_t begin, size_t end) const {
    for (size_t i = begin; i < end; ++i) {
      bool expectName = (i - begin) % 2 == 0;
      if (expectName ? !(t_[i].IsName() && !IsKeyword(t_[i])) && !(i + 1 == end && t_[i].IsSymbol("*"))
                     : !t_[i].IsSymbol("."))
        return false;
    }
    return (end - begin) % 2 == 1;
  }

  // Takes each item apart into an expression and a name, which may be written `x = expr`, `expr AS
  // x` or `expr x`. Each named item is also noted in pending_ for its result type.
  std::optional<SqlError> SelectList(size_t begin, size_t end) {
    auto items = SplitCommas(begin, end);
    for (size_t k = 0; k < items.size(); ++k) {
      auto [b, e] = items[k];
      if (b == e) return SyntaxAt(b < t_.size() ? b : end);
      // SELECT @v = expression assigns instead of returning a row; never a comparison.
      if (e - b >= 2 && t_[b].kind == TokenKind::Variable && t_[b + 1].IsSymbol("="))
        return errors::Unsupported("variables (SELECT @name = ...)");
      if (k > 0) Emit(",");
      std::string alias;
      size_t exprBegin = b, exprEnd = e;
      if (e - b >= 3 && t_[b].IsName() && !IsKeyword(t_[b]) && t_[b + 1].IsSymbol("=")) {
        alias = NameText(t_[b]);
        exprBegin = b + 2;
      } else if (e - b >= 3 && t_[e - 2].IsWord("AS") && (t_[e - 1].IsName() || t_[e - 1].kind == TokenKind::String)) {
        alias = t_[e - 1].text;
        exprEnd = e - 2;
      } else if (e - b >= 2 && t_[e - 1].IsName() && !IsKeyword(t_[e - 1]) && EndsExpression(t_[e - 2])) {
        // The token before the last must be able to end a value. In `price total` it is `price`,
        // so `total` is an alias; in `t.price` it is the dot, so `price` remains part of the
        // column.
        alias = NameText(t_[e - 1]);
        exprEnd = e - 1;
      }
      if (auto error = Tokens(exprBegin, exprEnd, false)) return error;
      if (alias.empty()) {
        // A column keeps the name as the query spells it; an expression has none.
        if (!IsSimpleColumnRef(exprBegin, exprEnd)) alias = std::string(kUnnamedColumnPrefix) + std::to_string(k);
        else if (!t_[exprEnd - 1].IsSymbol("*")) alias = t_[exprEnd - 1].text;
      }
      if (!alias.empty()) {
        Emit("AS " + QuoteName(alias));
        // Star items have no name and therefore no hint. The unnamed ones are registered under
        // their generated name, which contains the item's position and so differs from item to
        // item.
        pending_.push_back({alias, exprBegin, exprEnd});
      }
    }
    return std::nullopt;
  }

  // Emits one entry of a FROM list with its alias and records it in sources_, where ColumnTypeOf
  // looks for it. On success `i` stands on the first token after the alias.
  std::optional<SqlError> TableReference(size_t& i, size_t end) {
    if (i >= end) return SyntaxAt(i);
    if (t_[i].IsSymbol("(")) {  // derived table
      size_t close = MatchingParen(i, end);
      Emit("(");
      StatementTranslator inner = Inner();
      if (auto error = inner.Tokens(i + 1, close, false)) return error;
      Emit(inner.sql_);
      Emit(")");
      i = close + 1;
      std::string alias = Alias(i, end);
      sources_.push_back({SourceKind::Derived, alias, nullptr});
      return std::nullopt;
    }
    if (t_[i].IsWord("CHANGETABLE")) return ChangeTable(i, end);
    size_t start = i;
    auto parts = NameParts(i, end);
    if (parts.empty()) return SyntaxAt(start);
    // The last part is the object and the one before it the schema; anything further left is kept
    // only in `written`, the name as the error message shows it.
    std::string name = parts.back();
    std::string schema = parts.size() >= 2 ? parts[parts.size() - 2] : "";
    std::string written;
    for (size_t k = 0; k < parts.size(); ++k) written += (k ? "." : "") + parts[k];
    if (auto view = SystemViewFor(schema, name)) {
      Emit(QuoteName(*view));
      std::string alias = Alias(i, end);
      // The view has another name in SQLite. Without an alias in the query the name as written
      // becomes one, so that columns qualified with it still resolve.
      if (alias.empty()) {
        alias = name;
        Emit("AS " + QuoteName(alias));
      }
      sources_.push_back({SourceKind::System, alias, nullptr});
      return std::nullopt;
    }
    // Names with the internal prefix are reported as unknown objects, so a query cannot reach the
    // emulator's own bookkeeping tables by that route.
    const TableInfo* table = name.rfind(kInternalPrefix, 0) == 0 ? nullptr : c_.catalog.Find(name);
    if (!table) return At(errors::InvalidObjectName(written), start);
    Emit(QuoteName(table->name));
    std::string alias = Alias(i, end);
    // An alias replaces the table's name for lookups: after `FROM orders o` only `o` is recorded,
    // and a column qualified with `orders` finds no type here.
    sources_.push_back({SourceKind::Table, alias.empty() ? table->name : alias, table});
    return std::nullopt;
  }

  // An optional alias after a table reference ("AS x" or "x"); emitted, and returned.
  std::string Alias(size_t& i, size_t end) {
    if (i < end && t_[i].IsWord("AS") && i + 1 < end && t_[i + 1].IsName()) {
      std::string alias = NameText(t_[i + 1]);
      Emit("AS " + QuoteName(alias));
      i += 2;
      return alias;
    }
    // A bare word after a table may be its alias or the start of what follows. Without the keyword
    // test `FROM a LEFT JOIN b` would take LEFT as the alias of a.
    if (i < end && t_[i].IsName() && !IsKeyword(t_[i]) && !t_[i].IsWord("JOIN") && !t_[i].IsWord("ON") &&
        !t_[i].IsWord("INNER") && !t_[i].IsWord("LEFT") && !t_[i].IsWord("RIGHT") && !t_[i].IsWord("CROSS") &&
        !t_[i].IsWord("FULL") && !t_[i].IsWord("OUTER") && !IsClauseEnd(t_[i])) {
      std::string alias = NameText(t_[i]);
      Emit("AS " + QuoteName(alias));
      ++i;
      return alias;
    }
    return {};
  }

  // Handles `CHANGETABLE(CHANGES table, version) AS alias`, with `i` on the first word. The whole
  // construct is replaced by the query that ChangeTableQuery writes for the tracked table.
  std::optional<SqlError> ChangeTable(size_t& i, size_t end) {
    size_t start = i;
    if (i + 1 >= end || !t_[i + 1].IsSymbol("(")) return SyntaxAt(i + 1);
    size_t close = MatchingParen(i + 1, end);
    size_t at = i + 2;
    if (at >= close || !t_[at].IsWord("CHANGES")) return SyntaxAt(at < close ? at : close);
    ++at;
    size_t nameStart = at;
    auto parts = NameParts(at, close);
    if (parts.empty() || at >= close || !t_[at].IsSymbol(",")) return SyntaxAt(at);
    std::string written;
    for (size_t k = 0; k < parts.size(); ++k) written += (k ? "." : "") + parts[k];
    const TableInfo* table = c_.catalog.Find(parts.back());
    if (!table) return At(errors::InvalidObjectName(written), nameStart);
    if (!table->changeTracked) return At(errors::ChangeTrackingNotEnabled(written), nameStart);
    // Has no parent, so column names in the version expression get no type from the surrounding
    // query's tables.
    StatementTranslator versionTranslator(c_, t_);
    if (auto error = versionTranslator.Tokens(at + 1, close, false)) return error;
    std::string select = ChangeTableQuery(*table, versionTranslator.sql_);
    Emit(select);
    i = close + 1;
    std::string alias = Alias(i, end);
    // The alias is required here, unlike for ordinary tables; its absence is reported at the word
    // CHANGETABLE.
    if (alias.empty()) return At(MakeError(102, 15, 1, "Incorrect syntax near 'CHANGETABLE'."), start);
    sources_.push_back({SourceKind::ChangeTable, alias, table});
    // Typed by hand because these columns are not in the catalog. ColumnTypeOf knows the operation
    // and version columns of a change table, but has no type for the other two set here.
    hints_["SYS_CHANGE_OPERATION"] = {MakeType(SqlType::NChar, 1)};
    hints_["SYS_CHANGE_COLUMNS"] = {MakeType(SqlType::VarBinary, 4100)};
    hints_["SYS_CHANGE_CONTEXT"] = {MakeType(SqlType::VarBinary, 128)};
    return std::nullopt;
  }

  // ---- expressions ----------------------------------------------------------------------------

  std::optional<SqlError> Element(size_t& i, size_t end) {
    // Emits one piece of an expression and moves `i` past it. A piece is often longer than a
    // token: a call with its arguments, a qualified name, a parenthesised group or a division with
    // its divisor are each taken whole.
    const Token& token = t_[i];
    switch (token.kind) {
      case TokenKind::String:
        Emit(StringOperand(i, end));
        ++i;
        return std::nullopt;
      case TokenKind::Number:
        Emit(NumberLiteral(token.text));
        ++i;
        return std::nullopt;
      case TokenKind::Binary:
        // A SQLite blob literal needs two hex digits for each byte, so an odd count gets a leading
        // zero: the digits F become X'0F'.
        Emit("X'" + (token.text.size() % 2 ? "0" + token.text : token.text) + "'");
        ++i;
        return std::nullopt;
      case TokenKind::Variable:
        return Variable(i);
      case TokenKind::Symbol:
        return Symbol(i, end);
      default:
        break;
    }
    if (token.kind == TokenKind::Word && i + 1 < end && t_[i + 1].IsSymbol("(") && !IsKeyword(token))
      return Function(i, end);
    // As keywords these two fail the test above; a following '(' makes them the string functions
    // and not the join words.
    if (token.IsWord("LEFT") || token.IsWord("RIGHT")) {
      if (i + 1 < end && t_[i + 1].IsSymbol("(")) return Function(i, end);
    }
    if (token.IsWord("CURRENT_TIMESTAMP")) {
      ++i;
      return GetDate(i, end);
    }
    // The many collation names come down to two orders: SQLite's BINARY for the case-sensitive
    // ones and MSSQL for the rest. A name that is not a collation is an error and is not passed
    // on.
    if (token.IsWord("COLLATE") && i + 1 < end) {
      const std::string& collation = t_[i + 1].text;
      if (!IsCollationName(collation)) return At(errors::InvalidCollation(collation), i + 1);
      Emit(IsCaseSensitiveCollation(collation) ? "COLLATE BINARY" : "COLLATE MSSQL");
      i += 2;
      return std::nullopt;
    }
    // T-SQL has IS only before [NOT] NULL and [NOT] DISTINCT FROM; SQLite's `a IS b` between
    // values is refused.
    if (token.IsWord("IS")) {
      // `IS DISTINCT FROM` is true when the sides differ, so the NOT changes places: it becomes
      // `IS NOT`, and `IS NOT DISTINCT FROM` becomes `IS`. With NULL after it, IS falls through
      // and is emitted as a keyword.
      bool negated = i + 1 < end && t_[i + 1].IsWord("NOT");
      size_t next = negated ? i + 2 : i + 1;
      if (next >= end) return errors::IncorrectSyntaxAtEnd();
      if (next + 1 < end && t_[next].IsWord("DISTINCT") && t_[next + 1].IsWord("FROM")) {
        Emit(negated ? "IS" : "IS NOT");  // SQLite's IS compares NULLs as values
        i = next + 2;
        return std::nullopt;
      }
      if (!t_[next].IsWord("NULL")) return SyntaxAt(next);
    }
    if (IsKeyword(token)) {
      Emit(ToUpper(token.text));
      ++i;
      return std::nullopt;
    }
    // A column reference, possibly qualified; only the last two parts matter to SQLite.
    size_t start = i;
    auto parts = NameParts(i, end);
    if (parts.empty()) return SyntaxAt(start);
    std::string text;
    // Keeps the table and the column: `db.dbo.t.c` has four parts, so the first kept index is 2
    // and the text is "t"."c". A database or schema would otherwise be taken as a SQLite schema
    // name.
    size_t first = parts.size() > 2 ? parts.size() - 2 : 0;
    for (size_t k = first; k < parts.size(); ++k) text += (k > first ? "." : "") + QuoteName(parts[k]);
    if (i < end && t_[i].IsSymbol("*") && i > start && t_[i - 1].IsSymbol(".")) {
      text += ".*";
      ++i;
    }
    // Arithmetic hands back anything with a date in it, so dates arrive here piece by piece. The
    // column is looked for in all tables the statement names, because sources_ may not be filled
    // yet at this point.
    if (i + 1 < end && (t_[i].IsSymbol("-") || t_[i].IsSymbol("+"))) {
      const ColumnInfo* column = ColumnOfNamedTable(parts.back(), 0, t_.size());
      if (column && (column->type.type == SqlType::DateTime || column->type.type == SqlType::SmallDateTime))
        return DateTimeArithmetic(text, i, end);
    }
    Emit(text);
    return std::nullopt;
  }

  // datetime + n and datetime - n count days, as SQL Server does; SQLite would take the year.
  std::optional<SqlError> DateTimeArithmetic(const std::string& dateTime, size_t& i, size_t end) {
    // Only a number, a variable or a parenthesis counts as an offset in days. For anything else
    // the date is emitted alone and the operator is left for the caller's loop.
    bool days = i + 1 < end && (t_[i].IsSymbol("-") || t_[i].IsSymbol("+")) &&
                (t_[i + 1].kind == TokenKind::Number || t_[i + 1].kind == TokenKind::Variable || t_[i + 1].IsSymbol("("));
    if (!days) {
      Emit(dateTime);
      return std::nullopt;
    }
    std::string sign = t_[i].text;
    size_t operandEnd = OperandEnd(i + 1, end);
    StatementTranslator inner = Inner();
    if (auto error = inner.Tokens(i + 1, operandEnd, false)) return error;
    // The sign is written in front of the parenthesised operand, so one function serves both
    // directions: `d - 7` becomes emu_add_days("d", -(7)).
    Emit("emu_add_days(" + dateTime + ", " + sign + "(" + inner.sql_ + "))");
    i = operandEnd;
    return std::nullopt;
  }

  std::optional<SqlError> Variable(size_t& i) {
    const Token& token = t_[i];
    ++i;
    // Names with @@ are answered by the emulator: some are constants written into the SQL, others
    // are read when the statement runs, through emu_global. An unlisted one is reported like an
    // undeclared parameter.
    if (token.text.rfind("@@", 0) == 0) {
      std::string name = ToUpper(token.text.substr(2));
      if (name == "VERSION")
        Emit("'Microsoft SQL Server 2022 (RTM) - 16.0.1000.6 (X64) (orvik-sqlserver-emu)'");
      else if (name == "SPID") Emit("emu_global('SPID')");
      else if (name == "TRANCOUNT" || name == "ROWCOUNT" || name == "ERROR" || name == "IDENTITY")
        Emit("emu_global('" + name + "')");
      else if (name == "SERVERNAME") Emit("'ORVIK-EMU'");
      else if (name == "LANGUAGE") Emit("'us_english'");
      else if (name == "OPTIONS") Emit("5496");
      else return At(errors::ParameterUndeclared(token.text), i - 1);
      return std::nullopt;
    }
    // Parameters may be declared with or without the '@', so both forms are compared, ignoring
    // case. The name goes out as the query spells it, not as it was declared.
    for (const auto& param : c_.params) {
      std::string_view name = param.name;
      if (!name.empty() && name.front() != '@' && EqualsIgnoreCase(name, std::string_view(token.text).substr(1))) {
        Emit(token.text);
        return std::nullopt;
      }
      if (EqualsIgnoreCase(name, token.text)) {
        Emit(token.text);
        return std::nullopt;
      }
    }
    // `i` has already moved on, so the error is placed at the token before it.
    return At(errors::ParameterUndeclared(token.text), i - 1);
  }

  std::optional<SqlError> Symbol(size_t& i, size_t end) {
    const Token& token = t_[i];
    // The content may be an expression, a list or a subquery; a child translator handles it as a
    // range of its own, which also gives arithmetic inside parentheses its own typed treatment.
    if (token.IsSymbol("(")) {
      size_t close = MatchingParen(i, end);
      if (close >= end) return errors::IncorrectSyntaxAtEnd();
      Emit("(");
      StatementTranslator inner = Inner();
      if (auto error = inner.Tokens(i + 1, close, false)) return error;
      Emit(inner.sql_);
      Emit(")");
      i = close + 1;
      return std::nullopt;
    }
    if (token.IsSymbol(")")) return SyntaxAt(i);
    // Next to a string literal `+` means concatenation, unless the operand on the other side is
    // known to be a number. 'a' + name becomes `||`, while '1' + 1 stays `+` and StringOperand
    // converts the '1'.
    if (token.IsSymbol("+")) {
      bool stringBefore = i > 0 && t_[i - 1].kind == TokenKind::String;
      bool stringAfter = i + 1 < end && t_[i + 1].kind == TokenKind::String;
      bool number = (stringBefore && IsNumberType(OperandTypeAfter(i, end))) ||
                    (stringAfter && IsNumberType(OperandTypeBefore(i)));
      Emit((stringBefore || stringAfter) && !number ? "||" : "+");
      ++i;
      return std::nullopt;
    }
    if (token.IsSymbol("/") || token.IsSymbol("%")) {
      // SQLite answers a zero divisor with NULL; SQL Server fails the statement (8134).
      size_t operandEnd = OperandEnd(i + 1, end);
      // An operand of no length means that nothing follows the operator.
      if (operandEnd == i + 1) return SyntaxAt(i + 1 < end ? i + 1 : i);
      StatementTranslator inner = Inner();
      if (auto error = inner.Tokens(i + 1, operandEnd, false)) return error;
      // The divisor is wrapped so that a zero can be caught when the statement runs: `a / b`
      // becomes "a" / emu_divisor("b").
      Emit(token.text + " emu_divisor(" + inner.sql_ + ")");
      i = operandEnd;
      return std::nullopt;
    }
    // A minus is a sign only where no value ends before it. In `a - 1` the token before it is a
    // name, so it subtracts; after `(`, a comma or another operator it belongs to the literal.
    if (token.IsSymbol("-") && i + 1 < end && t_[i + 1].kind == TokenKind::Number && (i == 0 || !EndsExpression(t_[i - 1]))) {
      Emit(NumberLiteral("-" + t_[i + 1].text));  // a negative literal keeps its digits too
      i += 2;
      return std::nullopt;
    }
    if (token.IsSymbol("!<")) { Emit(">="); ++i; return std::nullopt; }
    if (token.IsSymbol("!>")) { Emit("<="); ++i; return std::nullopt; }
    if (token.IsSymbol("{") || token.IsSymbol("}") || token.IsSymbol("::")) return SyntaxAt(i);
    Emit(token.text);
    ++i;
    return std::nullopt;
  }

  // A string added to a number is converted to the number's type, as SQL Server ranks numbers
  // above strings: '1' + 1 is 2, and 'x' + 1 fails with 245.
  std::string StringOperand(size_t i, size_t end) const {
    std::string literal = QuoteText(t_[i].text);
    std::optional<ColumnType> other;
    // The operand after the literal decides when there is a `+` on that side; the one before it is
    // looked at otherwise. An unknown type leaves the literal as plain text.
    if (i + 1 < end && t_[i + 1].IsSymbol("+")) other = OperandTypeAfter(i + 1, end);
    else if (i > 0 && t_[i - 1].IsSymbol("+")) other = OperandTypeBefore(i - 1);
    if (!IsNumberType(other)) return literal;
    return "emu_cast(" + literal + ", '" + EncodeType(*other) + "', 'cut')";
  }

  // The type of the operand that follows the `+` at `plus`, when the translator can tell it.
  std::optional<ColumnType> OperandTypeAfter(size_t plus, size_t end) const {
    // The second comparison guards against an operand that runs past the range; both cases yield
    // no type and the caller falls back to text.
    size_t operandEnd = OperandEnd(plus + 1, end);
    if (operandEnd <= plus + 1 || operandEnd > end) return std::nullopt;
    return InferType(plus + 1, operandEnd);
  }

  // The type of the value or name just before the `+` at `plus`; nothing for an operand that
  // is itself part of a product.
  std::optional<ColumnType> OperandTypeBefore(size_t plus) const {
    size_t start = plus;
    // Walks back over a single literal or one dotted name. A call or a parenthesis before the `+`
    // ends in ')', which neither branch accepts, and so gives no type.
    if (start > 0 && (t_[start - 1].kind == TokenKind::Number || t_[start - 1].kind == TokenKind::String)) {
      --start;
    } else {
      while (start > 0 && ((t_[start - 1].IsName() && !IsKeyword(t_[start - 1])) || t_[start - 1].IsSymbol("."))) --start;
    }
    if (start == plus) return std::nullopt;
    // In `2 * a + 'x'` the value before the plus is the product and not `a`, so a's type would
    // mislead.
    if (start > 0 && (t_[start - 1].IsSymbol("*") || t_[start - 1].IsSymbol("/") || t_[start - 1].IsSymbol("%")))
      return std::nullopt;
    return InferType(start, plus);
  }

  // An unknown type is not a number here, so callers make no conversion unless the type was really
  // found.
  static bool IsNumberType(const std::optional<ColumnType>& type) {
    return type && (IsIntegerType(type->type) || IsExactNumericType(type->type) || type->type == SqlType::Float ||
                    type->type == SqlType::Real);
  }

  // A decimal literal a double cannot hold goes in exactly, in the stored form of decimals.
  static std::string NumberLiteral(const std::string& text) {
    // Only literals with a point and no exponent are examined. Short ones such as 1.5 go out
    // unchanged; where StoredDecimal answers with bytes, the digits are written as text and cast
    // to a blob, which keeps each digit.
    bool decimal = text.find('.') != std::string::npos && text.find_first_of("eE") == std::string::npos;
    if (decimal && std::holds_alternative<Bytes>(StoredDecimal(text))) return "CAST(" + QuoteText(text) + " AS BLOB)";
    return text;
  }

  // Where the operand that starts at `i` ends: what binds tighter than * and / (a literal, a
  // name, a call, a parenthesis, CASE ... END, with its signs).
  size_t OperandEnd(size_t i, size_t end) const {
    while (i < end && (t_[i].IsSymbol("-") || t_[i].IsSymbol("+") || t_[i].IsSymbol("~"))) ++i;
    // The leading signs are already skipped. The result may equal the starting index when nothing
    // follows, and callers take that as a missing operand.
    if (i >= end) return i;
    if (t_[i].IsSymbol("(")) return std::min(MatchingParen(i, end) + 1, end);
    // Nested CASE expressions are counted, so the END of an inner one does not finish the outer
    // operand.
    if (t_[i].IsWord("CASE")) {
      int depth = 0;
      for (size_t k = i; k < end; ++k) {
        if (t_[k].IsWord("CASE")) ++depth;
        else if (t_[k].IsWord("END") && --depth == 0) return k + 1;
      }
      return end;
    }
    if (t_[i].kind == TokenKind::Word && i + 1 < end && t_[i + 1].IsSymbol("(")) return std::min(MatchingParen(i + 1, end) + 1, end);
    // Takes the dots and further parts along, so `t.price` is one operand of three tokens.
    if (t_[i].IsName()) {
      size_t at = i;
      NameParts(at, end);
      return at;
    }
    return i + 1;
  }

  // Translates each argument of a call at `open` (the '(' token) separately.
  std::optional<SqlError> Arguments(size_t open, size_t close, std::vector<std::string>& out) {
    // An empty pair of parentheses is a call without arguments, whereas an empty place between
    // commas, as in `f(a,)`, is an error.
    if (close == open + 1) return std::nullopt;
    for (auto [b, e] : SplitCommas(open + 1, close)) {
      if (b == e) return SyntaxAt(e);
      StatementTranslator inner = Inner();
      if (auto error = inner.Tokens(b, e, false)) return error;
      out.push_back(std::move(inner.sql_));
    }
    return std::nullopt;
  }

  // Goes through the date arithmetic so that `GETDATE() - 1` becomes emu_add_days(emu_getdate(),
  // -(1)). `i` must already stand behind the call, where the operator is.
  std::optional<SqlError> GetDate(size_t& i, size_t end) { return DateTimeArithmetic("emu_getdate()", i, end); }

  std::optional<SqlError> Function(size_t& i, size_t end) {
    std::string name = ToUpper(t_[i].text);
    size_t open = i + 1;
    size_t close = MatchingParen(open, end);
    if (close >= end) return errors::IncorrectSyntaxAtEnd();
    // `i` moves past the closing parenthesis before the branches, so each of them can return
    // without touching it. The position of the name is kept for the error about an unknown
    // function.
    size_t nameAt = i;
    i = close + 1;
    if (name == "GETDATE" || name == "SYSDATETIME" || name == "GETUTCDATE") return GetDate(i, end);
    if (name == "CAST" || name == "CONVERT" || name == "TRY_CAST" || name == "TRY_CONVERT") return Cast(name, open, close);
    if (name == "DATEADD" || name == "DATEDIFF" || name == "DATEPART" || name == "DATENAME") {
      auto parts = SplitCommas(open + 1, close);
      // The date part, such as `day`, must be a single token. It is passed as a string and skips
      // Tokens, which would read it as a column: DATEADD(day, 1, d) becomes emu_dateadd('day', 1,
      // "d").
      if (parts.empty() || parts[0].second != parts[0].first + 1) return SyntaxAt(open + 1);
      std::vector<std::string> rest;
      for (size_t k = 1; k < parts.size(); ++k) {
        StatementTranslator inner = Inner();
        if (auto error = inner.Tokens(parts[k].first, parts[k].second, false)) return error;
        rest.push_back(inner.sql_);
      }
      std::string call = name == "DATEADD" ? "emu_dateadd" : name == "DATEDIFF" ? "emu_datediff" : "emu_datepart";
      std::string text = call + "(" + QuoteText(t_[parts[0].first].text);
      for (auto& arg : rest) text += ", " + arg;
      Emit(text + ")");
      return std::nullopt;
    }
    std::vector<std::string> args;
    // The argument is translated as one range instead of through Arguments, so that `*` and
    // `DISTINCT x` pass through unchanged.
    if (name == "COUNT" || name == "COUNT_BIG") {
      StatementTranslator inner = Inner();
      if (auto error = inner.Tokens(open + 1, close, false)) return error;
      Emit("count(" + inner.sql_ + ")");
      return std::nullopt;
    }
    if (name == "SUM" || name == "MAX" || name == "MIN" || name == "AVG") {
      StatementTranslator inner = Inner();
      if (auto error = inner.Tokens(open + 1, close, false)) return error;
      // DISTINCT is stepped over only to find the argument's type; it stays in the emitted text.
      // SUM over an exact type needs its own aggregate, since wide values are stored as blobs,
      // which SQLite's sum cannot add as numbers.
      size_t argument = open + 1 < close && t_[open + 1].IsWord("DISTINCT") ? open + 2 : open + 1;
      auto type = name == "SUM" ? InferType(argument, close) : std::nullopt;
      bool exact = type && IsExactNumericType(type->type);
      Emit((exact ? std::string("emu_decimal_sum") : name) + "(" + inner.sql_ + ")");
      return std::nullopt;
    }
    if (auto error = Arguments(open, close, args)) return error;
    // Captures args by reference and joins them when called, so the conversion made to ISNULL's
    // second argument further down is part of the result.
    auto joined = [&args]() {
      std::string out;
      for (size_t k = 0; k < args.size(); ++k) out += (k ? ", " : "") + args[k];
      return out;
    };
    // A missing argument reads as NULL, so the branches below can name arguments without checking
    // how many were given.
    auto arg = [&args](size_t k) { return k < args.size() ? args[k] : std::string("NULL"); };
    struct Rename { std::string_view from, to; };
    static const Rename kRenames[] = {
        {"ISNULL", "ifnull"}, {"LEN", "emu_len"}, {"SUBSTRING", "substr"}, {"UPPER", "upper"},
        {"LOWER", "lower"}, {"LTRIM", "ltrim"}, {"RTRIM", "rtrim"}, {"TRIM", "trim"}, {"REPLACE", "replace"},
        {"ABS", "abs"}, {"ROUND", "round"}, {"COALESCE", "coalesce"}, {"NULLIF", "nullif"},
        {"FLOOR", "floor"}, {"CEILING", "ceil"}, {"POWER", "pow"}, {"SQRT", "sqrt"}, {"SIGN", "sign"},
        {"NEWID", "emu_newid"}, {"LEFT", "emu_left"}, {"RIGHT", "emu_right"}, {"IIF", "iif"},
        {"DB_NAME", "emu_db_name"}, {"CHAR", "char"}, {"NCHAR", "char"},
        {"UNICODE", "unicode"}, {"ASCII", "unicode"},
    };
    // ISNULL's result has its first argument's type: the replacement is converted to it.
    if (name == "ISNULL" && args.size() == 2)
      if (auto first = FirstArgumentType(open, close))
        args[1] = "emu_cast(" + args[1] + ", '" + EncodeType(*first) + "', 'cut')";
    for (const auto& rename : kRenames) {
      if (name == rename.from) {
        // SQLite's round accepts two arguments at most, so the third one is dropped.
        if (name == "ROUND" && args.size() > 2) args.resize(2);
        Emit(std::string(rename.to) + "(" + joined() + ")");
        return std::nullopt;
      }
    }
    if (name == "DATALENGTH") {
      Emit("emu_datalength(" + arg(0) + ", " + QuoteText(DataLengthKind(open + 1, close)) + ")");
    } else if (name == "YEAR" || name == "MONTH" || name == "DAY") {
      Emit("emu_datepart(" + QuoteText(name) + ", " + arg(0) + ")");
    } else if (name == "CHARINDEX") {
      // The arguments change places, since instr takes the text first. With a start position the
      // text is cut and the offset added back: for 'b' in 'abcb' from 3, instr finds 2 in 'cb',
      // and 2 + 3 - 1 is 4. The CASE keeps a miss at 0 instead of start - 1.
      if (args.size() > 2)
        Emit("(CASE WHEN instr(substr(" + arg(1) + ", " + arg(2) + "), " + arg(0) + ") = 0 THEN 0 ELSE instr(substr(" +
             arg(1) + ", " + arg(2) + "), " + arg(0) + ") + " + arg(2) + " - 1 END)");
      else
        Emit("instr(" + arg(1) + ", " + arg(0) + ")");
    } else if (name == "CHANGE_TRACKING_CURRENT_VERSION") {
      // The CASE has no ELSE, so the version is NULL while change tracking is off.
      Emit("(SELECT CASE WHEN ct_enabled = 1 THEN ct_version END FROM __emu_state)");
    } else if (name == "CHANGE_TRACKING_MIN_VALID_VERSION") {
      Emit("(SELECT min_valid_version FROM __emu_ct_tables WHERE object_id = (" + arg(0) + "))");
    } else if (name == "OBJECT_ID") {
      // 'tempdb..#name' finds the session's own table, as on SQL Server.
      Emit("(SELECT object_id FROM __emu_objects WHERE name = emu_object_name(" + arg(0) +
           ") UNION ALL SELECT object_id FROM " + std::string(kSessionSchema) +
           ".__emu_objects WHERE name = emu_object_name(" + arg(0) + "))");
    } else if (name == "OBJECT_NAME") {
      Emit("(SELECT name FROM __emu_objects WHERE object_id = (" + arg(0) + "))");
    } else if (name == "OBJECTPROPERTY") {
      // A property that is not listed falls through the CASE to NULL, as does an object id without
      // a row.
      Emit("(SELECT CASE upper(" + arg(1) +
           ") WHEN 'ISPRIMARYKEY' THEN type = 'PK' WHEN 'ISUSERTABLE' THEN type = 'U' WHEN 'ISTABLE' THEN type = 'U' "
           "WHEN 'ISUNIQUECNST' THEN type = 'UQ' WHEN 'ISCONSTRAINT' THEN type IN ('PK', 'UQ') END "
           "FROM __emu_objects WHERE object_id = (" + arg(0) + "))");
    } else if (name == "SCOPE_IDENTITY") {
      Emit("emu_global('IDENTITY')");
    } else if (name == "IDENT_CURRENT") {
      Emit(IdentCurrent(open, close));
    } else if (name == "SERVERPROPERTY") {
      // What @@VERSION tells, property by property; NULL for a name SQL Server does not know.
      Emit("(CASE upper(" + arg(0) +
           ") WHEN 'PRODUCTVERSION' THEN '16.0.1000.6' WHEN 'PRODUCTMAJORVERSION' THEN '16' "
           "WHEN 'PRODUCTMINORVERSION' THEN '0' WHEN 'PRODUCTLEVEL' THEN 'RTM' "
           "WHEN 'EDITION' THEN 'Developer Edition (64-bit)' WHEN 'ENGINEEDITION' THEN 3 "
           "WHEN 'SERVERNAME' THEN 'ORVIK-EMU' WHEN 'MACHINENAME' THEN 'ORVIK-EMU' "
           "WHEN 'COLLATION' THEN 'Chinese_PRC_CI_AS' WHEN 'ISINTEGRATEDSECURITYONLY' THEN 0 "
           "WHEN 'ISCLUSTERED' THEN 0 WHEN 'ISFULLTEXTINSTALLED' THEN 0 END)");
    } else {
      return At(errors::UnknownFunction(t_[nameAt].text), nameAt);
    }
    return std::nullopt;
  }

  // A string literal read as a datetime or smalldatetime, which hold no more than three fraction
  // digits: a text with more fails (241), as SQL Server reads it.
  static std::string DateTimeLiteral(const std::string& literal, const ColumnType& type) {
    if (type.type != SqlType::DateTime && type.type != SqlType::SmallDateTime) return literal;
    return "emu_datetime_text(" + literal + ")";
  }

  std::optional<ColumnType> FirstArgumentType(size_t open, size_t close) const {
    auto parts = SplitCommas(open + 1, close);
    if (parts.empty()) return std::nullopt;
    return InferType(parts[0].first, parts[0].second);
  }

  // IDENT_CURRENT('table'): the table's last identity value, whichever session took it; before
  // any, the value furthest along in the table, or the seed. NULL for a table without identity.
  std::string IdentCurrent(size_t open, size_t close) const {
    // The table must be known during translation, because its identity column, seed and step are
    // written into the SQL. An argument that is not a single string literal therefore gives NULL.
    if (close != open + 2 || t_[open + 1].kind != TokenKind::String) return "NULL";
    const TableInfo* table = c_.catalog.Find(t_[open + 1].text);
    if (!table) return "NULL";
    for (const auto& column : table->columns) {
      if (!column.identity) continue;
      return "coalesce(emu_ident_current(" + std::to_string(table->objectId) + ", " +
             (IsSessionTable(table->name) ? "1" : "0") + "), " + FurthestIdentity(*table, column) + ", " +
             std::to_string(column.identitySeed) + ")";
    }
    return "NULL";
  }

  // The identity value furthest along in the table: the largest, or the smallest counting down.
  static std::string FurthestIdentity(const TableInfo& table, const ColumnInfo& column) {
    return std::string("(SELECT ") + (column.identityIncrement >= 0 ? "max(" : "min(") + QuoteName(column.name) +
           ") FROM " + QuoteName(table.name) + ")";
  }

  // How emu_datalength counts the bytes of the argument [begin, end): "N" for UTF-16 text, "C"
  // for code page 936 text, the fixed size of other types, "" where the type is unknown.
  std::string DataLengthKind(size_t begin, size_t end) const {
    // Type inference needs the sources; a plain column whose source is not recorded yet is looked
    // up in the tables the statement names instead.
    std::optional<ColumnType> type = InferType(begin, end);
    if (!type && IsSimpleColumnRef(begin, end)) {
      if (const ColumnInfo* column = ColumnOfNamedTable(t_[end - 1].text, 0, t_.size())) type = column->type;
    }
    if (!type) return "";
    if (type->type == SqlType::NChar || type->type == SqlType::NVarChar || type->type == SqlType::NText) return "N";
    if (IsTextType(type->type)) return "C";
    // Binary values and types without a positive fixed size also get "", the same answer as an
    // unknown type.
    if (IsBinaryType(type->type) || StorageLength(*type) <= 0) return "";
    return std::to_string(StorageLength(*type));
  }

  std::optional<SqlError> Cast(const std::string& name, size_t open, size_t close) {
    size_t valueBegin, valueEnd, typeAt;
    std::optional<int> style;  // CONVERT's third argument
    if (name == "CAST" || name == "TRY_CAST") {
      // The AS that separates value and type is the one outside inner parentheses; in `CAST(CAST(a
      // AS int) AS varchar(5))` the first AS lies one level deeper and is passed over.
      int depth = 0;
      size_t as = close;
      for (size_t k = open + 1; k < close; ++k) {
        if (t_[k].IsSymbol("(")) ++depth;
        else if (t_[k].IsSymbol(")")) --depth;
        else if (depth == 0 && t_[k].IsWord("AS")) { as = k; break; }
      }
      if (as == close) return SyntaxAt(close);
      valueBegin = open + 1;
      valueEnd = as;
      typeAt = as + 1;
    } else {
      // CONVERT takes the type first. The comma in `decimal(10, 2)` is inside parentheses, so the
      // type stays one part of the split.
      typeAt = open + 1;
      auto parts = SplitCommas(open + 1, close);
      if (parts.size() < 2) return SyntaxAt(close);
      valueBegin = parts[1].first;
      valueEnd = parts[1].second;
      if (parts.size() > 2) {
        auto [styleBegin, styleEnd] = parts[2];
        int number = 0;
        const std::string& digits = styleEnd == styleBegin + 1 ? t_[styleBegin].text : std::string();
        auto [rest, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // The style must be one number token that from_chars reads to its end; for `1.5` it stops
        // at the point, and the style is refused.
        if (digits.empty() || t_[styleBegin].kind != TokenKind::Number || failed != std::errc() ||
            rest != digits.data() + digits.size())
          return errors::Unsupported("CONVERT styles other than a number");
        style = number;
      }
    }
    size_t at = typeAt;
    auto type = ParseTypeTokens(t_, at, close);
    if (!type) return At(MakeError(243, 16, 1, "Type " + t_[typeAt].text + " is not a defined system type."), typeAt);
    // Without a length CAST and CONVERT make a character or binary type 30 long, not 1.
    bool lengthGiven = typeAt + 1 < close && t_[typeAt + 1].IsSymbol("(");
    bool sized = type->type == SqlType::Char || type->type == SqlType::VarChar || type->type == SqlType::NChar ||
                 type->type == SqlType::NVarChar || type->type == SqlType::Binary || type->type == SqlType::VarBinary;
    if (sized && !lengthGiven) type->length = 30;
    StatementTranslator inner = Inner();
    if (auto error = inner.Tokens(valueBegin, valueEnd, false)) return error;
    // Only a value that is one string literal goes through the check of its fraction digits.
    if (valueEnd == valueBegin + 1 && t_[valueBegin].kind == TokenKind::String)
      inner.sql_ = DateTimeLiteral(inner.sql_, *type);
    // The source type matters only for a text target, where it decides how the value is written
    // and what happens when it does not fit.
    auto source = IsTextType(type->type) ? InferType(valueBegin, valueEnd) : std::nullopt;
    // How a number too long for the text type fits: integers become '*' in (var)char, and any
    // other number is an overflow; other values are cut.
    std::string fit = "cut";
    if (source && IsExactNumericType(source->type)) {
      // An exact number shows its type's scale as text ('1.50'); money shows two places, rounded.
      bool money = source->type == SqlType::Money || source->type == SqlType::SmallMoney;
      // The scale is passed on because the stored number does not keep trailing zeros: CAST(1.50
      // AS varchar(10)) has scale 2, and emu_decimal_text(1.50, 2) supplies the digits for '1.50'.
      inner.sql_ = "emu_decimal_text(" + inner.sql_ + ", " + std::to_string(money ? 2 : source->scale) + ")";
      fit = money ? "money" : "numeric";
    } else if (source && IsIntegerType(source->type)) {
      fit = "integer";
    } else if (source && IsDateTimeType(source->type)) {
      // The source type goes along, so the function knows which date type it formats; without a
      // third argument the style is 0.
      inner.sql_ = "emu_date_style(" + inner.sql_ + ", " + std::to_string(style.value_or(0)) + ", '" +
                   EncodeType(*source) + "')";
    }
    Emit("emu_cast(" + inner.sql_ + ", '" + EncodeType(*type) + "', '" + fit + "')");
    return std::nullopt;
  }

  // ---- DML ------------------------------------------------------------------------------------

  const TableInfo* Target(size_t& at, size_t end, std::optional<SqlError>& error) {
    // Reads the table of an INSERT, UPDATE or DELETE and records it as a source, which gives types
    // to its columns in the values and conditions. A null result means `error` is set. Table hints
    // after the name are skipped.
    size_t start = at;
    auto parts = NameParts(at, end);
    if (parts.empty()) {
      error = SyntaxAt(start);
      return nullptr;
    }
    std::string written;
    for (size_t k = 0; k < parts.size(); ++k) written += (k ? "." : "") + parts[k];
    // A name with the internal prefix is treated as unknown here as well, so DML cannot change the
    // emulator's bookkeeping.
    const TableInfo* table =
        parts.back().rfind(kInternalPrefix, 0) == 0 ? nullptr : c_.catalog.Find(parts.back());
    if (!table) error = At(errors::InvalidObjectName(written), start);
    if (table) sources_.push_back({SourceKind::Table, table->name, table});
    if (at < end && t_[at].IsWord("WITH") && at + 1 < end && t_[at + 1].IsSymbol("("))
      at = MatchingParen(at + 1, end) + 1;
    return table;
  }

  std::string Coerced(const std::string& expression, const TableInfo& table, const ColumnInfo& column) {
    // Tells a literal by the quotes at both ends of the translated text, as no tokens are
    // available here; a column default arrives as SQL text too.
    bool literal = expression.size() >= 2 && expression.front() == '\'' && expression.back() == '\'';
    std::string value = literal ? DateTimeLiteral(expression, column.type) : expression;
    return "emu_coerce(" + value + ", '" + EncodeType(column.type) + "', " +
           QuoteText(QualifiedTableName(c_.databaseName, table.name)) + ", " + QuoteText(column.name) + ")";
  }

  // The column list written to SQLite holds first the columns the statement gives and then the
  // implicit ones. Values must come in the same order, and both the VALUES and the SELECT form
  // append the implicit values at the end for that reason.
  std::optional<SqlError> Insert(size_t at, size_t end, Translation& out) {
    if (at < end && t_[at].IsWord("INTO")) ++at;
    std::optional<SqlError> error;
    const TableInfo* table = Target(at, end, error);
    if (!table) return error;
    out.targetTable = table->name;
    std::vector<const ColumnInfo*> columns;
    if (at < end && t_[at].IsSymbol("(")) {
      size_t close = MatchingParen(at, end);
      for (auto [b, e] : SplitCommas(at + 1, close)) {
        size_t k = b;
        auto parts = NameParts(k, e);
        // The name must fill its part of the list exactly, so `(a b)` is a syntax error at b.
        if (parts.empty() || k != e) return SyntaxAt(k);
        const ColumnInfo* column = table->Column(parts.back());
        if (!column) return At(errors::InvalidColumnName(parts.back()), b);
        columns.push_back(column);
      }
      at = close + 1;
    } else {
      for (const auto& column : table->columns)
        if (!column.identity) columns.push_back(&column);
    }
    // With no column list the identity column was left out above, so this refuses only a statement
    // that names it.
    for (const ColumnInfo* column : columns)
      if (column->identity)
        return MakeError(544, 16, 1,
                         "Cannot insert explicit value for identity column in table '" + table->name +
                             "' when IDENTITY_INSERT is set to OFF.");
    // Columns the statement leaves out get their default, their next identity value, or NULL.
    std::vector<std::pair<const ColumnInfo*, std::string>> implicit;
    for (const auto& column : table->columns) {
      bool named = false;
      // Comparing addresses is enough, because both pointers lead into the same table->columns.
      for (const ColumnInfo* listed : columns) named = named || listed == &column;
      if (named) continue;
      if (column.identity) {
        implicit.emplace_back(&column, "emu_identity(" + QuoteText(column.name) + ", " +
                                           std::to_string(column.identitySeed) + ", " +
                                           std::to_string(column.identityIncrement) + ", " +
                                           FurthestIdentity(*table, column) + ", " + std::to_string(table->objectId) +
                                           ", " + (IsSessionTable(table->name) ? "1" : "0") + ")");
      } else if (!column.defaultExpression.empty()) {
        implicit.emplace_back(&column, Coerced(column.defaultExpression, *table, column));
      } else if (!column.type.nullable) {
        return errors::NullNotAllowed(column.name, QualifiedTableName(c_.databaseName, table->name), "INSERT");
      }
    }
    std::string head = "INSERT INTO " + QuoteName(table->name) + " (";
    for (size_t k = 0; k < columns.size(); ++k) head += (k ? ", " : "") + QuoteName(columns[k]->name);
    for (size_t k = 0; k < implicit.size(); ++k)
      head += (k || !columns.empty() ? ", " : "") + QuoteName(implicit[k].first->name);
    head += ")";
    // Each value brings its own ", " in front, so the text can follow the given values directly;
    // where none precede it, substr(2) removes the first separator.
    std::string implicitValues;
    for (const auto& [column, value] : implicit) implicitValues += ", " + value;
    if (at < end && t_[at].IsWord("DEFAULT") && at + 1 < end && t_[at + 1].IsWord("VALUES")) {
      if (implicit.empty()) Emit("INSERT INTO " + QuoteName(table->name) + " DEFAULT VALUES");
      else Emit(head + " VALUES (" + implicitValues.substr(2) + ")");
      return at + 2 == end ? std::nullopt : std::optional<SqlError>(SyntaxAt(at + 2));
    }
    if (at < end && t_[at].IsWord("VALUES")) {
      Emit(head + " VALUES");
      ++at;
      bool firstRow = true;
      while (at < end) {
        if (!t_[at].IsSymbol("(")) return SyntaxAt(at);
        size_t close = MatchingParen(at, end);
        if (close >= end) return errors::IncorrectSyntaxAtEnd();
        auto values = SplitCommas(at + 1, close);
        // Each row is checked against the column list on its own. Too many and too few values have
        // different errors, and equal counts are what makes columns[k] valid below.
        if (values.size() > columns.size()) return At(errors::ColumnCountMismatch(), at);
        if (values.size() < columns.size()) return At(errors::TooFewValues(), at);
        std::string row = firstRow ? "(" : ", (";
        for (size_t k = 0; k < values.size(); ++k) {
          auto [b, e] = values[k];
          if (b == e) return SyntaxAt(e);
          if (e == b + 1 && t_[b].IsWord("DEFAULT")) return At(errors::Unsupported("DEFAULT in VALUES"), b);
          StatementTranslator inner = Inner();
          if (auto valueError = inner.Tokens(b, e, false)) return valueError;
          // Values meet columns by position, and each is converted to its column's type with the
          // table and column names at hand.
          row += (k ? ", " : "") + Coerced(inner.sql_, *table, *columns[k]);
        }
        Emit(row + (values.empty() ? implicitValues.substr(2) : implicitValues) + ")");
        firstRow = false;
        at = close + 1;
        if (at < end && t_[at].IsSymbol(",")) ++at;
        else if (at < end) return SyntaxAt(at);
      }
      return std::nullopt;
    }
    if (at < end && (t_[at].IsWord("SELECT") || t_[at].IsSymbol("(") || t_[at].IsWord("WITH"))) {
      Emit(head);
      if (implicit.empty()) return Tokens(at, end, false);
      StatementTranslator inner = Inner();
      if (auto selectError = inner.Tokens(at, end, false)) return selectError;
      // Wraps the query so that the implicit values stand behind its own columns, in the order of
      // the column list: `SELECT *, <implicit> FROM (<query>)`.
      Emit("SELECT *" + implicitValues + " FROM (" + inner.sql_ + ")");
      return std::nullopt;
    }
    return at < end ? SyntaxAt(at) : errors::IncorrectSyntaxAtEnd();
  }

  // TOP (n) of UPDATE and DELETE: the limit text, or "".
  std::optional<SqlError> Top(size_t& at, size_t end, std::string& limit) {
    // With no TOP, `at` stays where it is and `limit` stays empty, which Where takes as unlimited.
    if (at >= end || !t_[at].IsWord("TOP")) return std::nullopt;
    if (++at >= end) return errors::IncorrectSyntaxAtEnd();
    size_t limitEnd = at < end && t_[at].IsSymbol("(") ? MatchingParen(at, end) + 1 : at + 1;
    StatementTranslator inner = Inner();
    if (auto error = inner.Tokens(at, limitEnd, false)) return error;
    limit = inner.sql_;
    at = limitEnd;
    if (at < end && t_[at].IsWord("PERCENT")) return At(errors::Unsupported("TOP ... PERCENT"), at);
    return std::nullopt;
  }

  // The WHERE part of UPDATE and DELETE, limited to `limit` rows when TOP was given.
  std::optional<SqlError> Where(size_t at, size_t end, const TableInfo& table, const std::string& limit) {
    std::string condition;
    if (at < end) {
      if (!t_[at].IsWord("WHERE")) return SyntaxAt(at);
      StatementTranslator inner = Inner();
      inner.sources_ = sources_;
      if (auto error = inner.Tokens(at + 1, end, false)) return error;
      condition = inner.sql_;
      if (condition.empty()) return errors::IncorrectSyntaxAtEnd();
    }
    if (limit.empty()) {
      if (!condition.empty()) Emit("WHERE " + condition);
      return std::nullopt;
    }
    // LIMIT directly on UPDATE or DELETE is an optional feature of SQLite builds, so the rows are
    // picked by a subquery: `DELETE TOP (5) FROM t WHERE a = 1` ends in WHERE rowid IN (SELECT
    // rowid FROM "t" WHERE "a" = 1 LIMIT (5)). The rowid written here was not part of the query
    // and so does not meet the check for hidden names.
    Emit("WHERE rowid IN (SELECT rowid FROM " + QuoteName(table.name) +
         (condition.empty() ? "" : " WHERE " + condition) + " LIMIT " + limit + ")");
    return std::nullopt;
  }

  std::optional<SqlError> Update(size_t at, size_t end, Translation& out) {
    std::string limit;
    if (auto error = Top(at, end, limit)) return error;
    std::optional<SqlError> error;
    const TableInfo* table = Target(at, end, error);
    if (!table) return error;
    out.targetTable = table->name;
    if (at >= end || !t_[at].IsWord("SET")) return at < end ? SyntaxAt(at) : errors::IncorrectSyntaxAtEnd();
    ++at;
    size_t setEnd = at;
    int depth = 0;
    // Finds the end of the SET list. A WHERE inside parentheses belongs to a subquery, and the
    // FROM of IS DISTINCT FROM belongs to an expression; neither ends the list.
    for (; setEnd < end; ++setEnd) {
      if (t_[setEnd].IsSymbol("(")) ++depth;
      else if (t_[setEnd].IsSymbol(")")) --depth;
      else if (depth == 0 && (t_[setEnd].IsWord("WHERE") || (t_[setEnd].IsWord("FROM") && !EndsDistinctFrom(setEnd)) ||
                              t_[setEnd].IsWord("OPTION")))
        break;
    }
    std::string assignments;
    for (auto [b, e] : SplitCommas(at, setEnd)) {
      size_t k = b;
      auto parts = NameParts(k, e);
      if (parts.empty() || k >= e) return SyntaxAt(k < e ? k : e);
      const ColumnInfo* column = table->Column(parts.back());
      if (!column) return At(errors::InvalidColumnName(parts.back()), b);
      std::string compound;
      if (t_[k].IsSymbol("+=") || t_[k].IsSymbol("-=") || t_[k].IsSymbol("*=") || t_[k].IsSymbol("/="))
        compound = t_[k].text.substr(0, 1);
      else if (!t_[k].IsSymbol("="))
        return SyntaxAt(k);
      if (k + 1 >= e) return SyntaxAt(e < t_.size() ? e : k);
      StatementTranslator inner = Inner();
      inner.sources_ = sources_;
      if (auto valueError = inner.Tokens(k + 1, e, false)) return valueError;
      // A compound assignment is written out, with parentheses around the right side to keep its
      // precedence: `n *= 1 + 2` multiplies n by the whole sum.
      std::string value = compound.empty() ? inner.sql_ : QuoteName(column->name) + " " + compound + " (" + inner.sql_ + ")";
      assignments += (assignments.empty() ? "" : ", ") + QuoteName(column->name) + " = " + Coerced(value, *table, *column);
    }
    Emit("UPDATE " + QuoteName(table->name) + " SET " + assignments);
    at = setEnd;
    if (at < end && t_[at].IsWord("FROM")) return At(errors::Unsupported("UPDATE ... FROM"), at);
    return Where(at, end, *table, limit);
  }

  // The first FROM is optional and belongs to the target. A second one after the table starts the
  // joined form, which is refused.
  std::optional<SqlError> Delete(size_t at, size_t end, Translation& out) {
    std::string limit;
    if (auto error = Top(at, end, limit)) return error;
    if (at < end && t_[at].IsWord("FROM")) ++at;
    std::optional<SqlError> error;
    const TableInfo* table = Target(at, end, error);
    if (!table) return error;
    out.targetTable = table->name;
    Emit("DELETE FROM " + QuoteName(table->name));
    if (at < end && t_[at].IsWord("FROM")) return At(errors::Unsupported("DELETE ... FROM ... JOIN"), at);
    return Where(at, end, *table, limit);
  }

  // ---- exact comparison and order ------------------------------------------------------------

  // SQLite holds an exact value of more than 15 digits as a BLOB, which it orders after every
  // number: such values are compared and sorted through emu_decimal_compare / emu_decimal_key.
  static bool WideExact(const std::optional<ColumnType>& type) {
    // Money counts as wide whatever its precision. An unknown type does not, so such operands stay
    // with SQLite's own comparison.
    return type && IsExactNumericType(type->type) && (type->type == SqlType::Money || type->precision > 15);
  }

  static bool IsComparison(const Token& token) {
    static constexpr std::string_view kOperators[] = {"=", "<", ">", "<=", ">=", "<>", "!=", "!<", "!>"};
    if (token.kind != TokenKind::Symbol) return false;
    for (auto op : kOperators)
      if (token.text == op) return true;
    return false;
  }

  // A token that may belong to a comparison's operand: a value, a name, arithmetic.
  bool InOperand(const Token& token) const {
    // A keyword ends the operand, so the scan from a comparison stops at AND, OR, WHEN and the
    // like.
    if (token.IsName()) return !IsKeyword(token);
    if (token.kind == TokenKind::Symbol) return token.text.size() == 1 && std::string_view(".+-*/%~").find(token.text[0]) != std::string_view::npos;
    return token.kind == TokenKind::Number || token.kind == TokenKind::String || token.kind == TokenKind::Variable ||
           token.kind == TokenKind::Binary;
  }

  // `left op right` over a wide exact operand; nothing when SQLite's own comparison is right or
  // the operands are more than values, names, calls and arithmetic.
  std::optional<std::optional<SqlError>> ExactComparison(size_t begin, size_t& i, size_t end,
                                                         const std::vector<std::pair<size_t, size_t>>& starts) {
    // Walks left from the operator to where its operand begins, stepping over whole parenthesised
    // groups. In `x = 1 AND f(a) + 1 > b` it passes 1, +, the call's parentheses and f, and stops
    // at AND. An opening parenthesis at depth 0 encloses the comparison and ends the walk.
    size_t left = i;
    for (int depth = 0; left > begin;) {
      const Token& token = t_[left - 1];
      if (token.IsSymbol(")")) ++depth;
      else if (token.IsSymbol("(")) { if (depth-- == 0) break; }
      else if (depth == 0 && !InOperand(token)) break;
      --left;
    }
    size_t right = i + 1;
    for (int depth = 0; right < end; ++right) {
      const Token& token = t_[right];
      if (token.IsSymbol("(")) ++depth;
      else if (token.IsSymbol(")")) { if (depth-- == 0) break; }
      else if (depth == 0 && !InOperand(token)) break;
    }
    // An operator with an empty side is left to the ordinary path.
    if (left == i || right == i + 1) return std::nullopt;
    auto leftType = InferType(left, i), rightType = InferType(i + 1, right);
    // Text compared with a number is converted to the number's type: '08' and ' 8' equal 8, and
    // a text that is no number fails the statement (245).
    bool leftConverts = ConvertsToNumber(leftType, rightType), rightConverts = ConvertsToNumber(rightType, leftType);
    bool exact = WideExact(leftType) || WideExact(rightType);
    if (!exact && !leftConverts && !rightConverts) return std::nullopt;
    // The left operand is already in sql_. If no recorded element starts at its first token, its
    // text cannot be cut out cleanly, and the comparison is left as it is.
    auto start = std::find_if(starts.begin(), starts.end(), [&](const auto& entry) { return entry.first == left; });
    if (start == starts.end()) return std::nullopt;
    std::string leftSql = sql_.substr(start->second);
    sql_.resize(start->second);
    // Drops the space Emit put in front, since the text now goes inside a call.
    leftSql.erase(0, leftSql.find_first_not_of(' '));
    StatementTranslator inner = Inner();
    if (auto error = inner.Tokens(i + 1, right, false)) return error;
    std::string op = t_[i].text == "!<" ? ">=" : t_[i].text == "!>" ? "<=" : t_[i].text == "!=" ? "<>" : t_[i].text;
    std::string rightSql = inner.sql_;
    if (leftConverts) leftSql = "emu_cast(" + leftSql + ", '" + EncodeType(*rightType) + "', 'cut')";
    if (rightConverts) rightSql = "emu_cast(" + rightSql + ", '" + EncodeType(*leftType) + "', 'cut')";
    // The function returns the order as a number that is compared with 0: with a decimal(18, 2)
    // column, `price > 10` becomes emu_decimal_compare("price", 10) > 0.
    if (exact) Emit("emu_decimal_compare(" + leftSql + ", " + rightSql + ") " + op + " 0");
    else Emit(leftSql + " " + op + " " + rightSql);
    i = right;
    return std::optional<SqlError>();
  }

  static bool ConvertsToNumber(const std::optional<ColumnType>& text, const std::optional<ColumnType>& number) {
    // Needs both types. When either is unknown no conversion is made, and SQLite compares the
    // values as they are.
    if (!text || !number) return false;
    bool isText = text->type == SqlType::Char || text->type == SqlType::VarChar || text->type == SqlType::NChar ||
                  text->type == SqlType::NVarChar;
    return isText && IsNumberType(number);
  }

  // ORDER BY a, b DESC: a wide exact item sorts by its key.
  std::optional<SqlError> OrderBy(size_t& i, size_t end) {
    Emit("ORDER BY");
    // Steps over ORDER and BY, which the caller has already checked.
    i += 2;
    size_t stop = i;
    for (int depth = 0; stop < end; ++stop) {
      if (t_[stop].IsSymbol("(")) ++depth;
      else if (t_[stop].IsSymbol(")")) --depth;
      else if (depth == 0 && (t_[stop].IsWord("OFFSET") || t_[stop].IsWord("FOR") || t_[stop].IsWord("OPTION"))) break;
    }
    auto items = SplitCommas(i, stop);
    for (size_t k = 0; k < items.size(); ++k) {
      auto [b, e] = items[k];
      if (b == e) return SyntaxAt(b < t_.size() ? b : stop);
      // The direction is taken off before translation and put back after the item, so that the key
      // function encloses the expression alone: `price DESC` becomes emu_decimal_key("price")
      // DESC.
      size_t expressionEnd = e > b + 1 && (t_[e - 1].IsWord("ASC") || t_[e - 1].IsWord("DESC")) ? e - 1 : e;
      StatementTranslator inner = Inner();
      if (auto error = inner.Tokens(b, expressionEnd, false)) return error;
      if (k > 0) Emit(",");
      Emit(WideExact(InferType(b, expressionEnd)) ? "emu_decimal_key(" + inner.sql_ + ")" : inner.sql_);
      if (expressionEnd < e) Emit(ToUpper(t_[e - 1].text));
    }
    i = stop;
    return std::nullopt;
  }

  // ---- arithmetic -----------------------------------------------------------------------------

  // Splits [begin, end) into operands and the operators between them; false when the range is
  // anything else (a single operand, a comparison, a list).
  bool SplitArithmetic(size_t begin, size_t end, ArithmeticParts& parts) const {
    // Alternates between an operand and a one-character operator until the range is used up. A
    // comma, a comparison or a keyword in an operator's place gives false, and so does an operator
    // at the end. `parts` may then be half filled and must not be used.
    for (size_t i = begin;;) {
      size_t operandEnd = OperandEnd(i, end);
      if (operandEnd <= i || operandEnd > end) return false;
      parts.operands.push_back({i, operandEnd});
      if (operandEnd == end) break;
      const Token& op = t_[operandEnd];
      if (op.kind != TokenKind::Symbol || op.text.size() != 1 || std::string_view("+-*/%").find(op.text[0]) == std::string_view::npos)
        return false;
      parts.operators.push_back(op.text[0]);
      i = operandEnd + 1;
      if (i >= end) return false;
    }
    return !parts.operators.empty();
  }

  bool OperandTypes(const ArithmeticParts& parts, std::vector<ColumnType>& types) const {
    for (auto [b, e] : parts.operands) {
      while (b < e && (t_[b].IsSymbol("-") || t_[b].IsSymbol("+"))) ++b;
      // Leading signs are skipped since they do not change the type. One operand without a type
      // makes the whole result unknown, so on success there is exactly one type per operand.
      auto type = InferType(b, e);
      if (!type) return false;
      types.push_back(*type);
    }
    return true;
  }

  // The type of `left op right`; a date and time plus or minus a number counts days.
  static std::optional<ColumnType> StepType(const ColumnType& left, char op, const ColumnType& right) {
    // Tested before the general rule, so that a date plus a number stays a date.
    if ((left.type == SqlType::DateTime || left.type == SqlType::SmallDateTime) && (op == '+' || op == '-') &&
        (IsIntegerType(right.type) || IsExactNumericType(right.type) || right.type == SqlType::Float))
      return left;
    return ArithmeticResultType(left, op, right);
  }

  // Folds the operands with * / % before + -, left to right, calling `step` for each operator with
  // the operand values so far (`Value` is what the caller carries: SQL text or nothing) and the
  // step's type. False when a step has no type or `step` refuses.
  template <typename Value, typename Step>
  bool FoldArithmetic(const ArithmeticParts& parts, const std::vector<ColumnType>& types, Step step,
                      std::vector<Value>* values = nullptr) const {
    struct Acc { Value value{}; ColumnType type; };
    // Without `values` only types are folded, and each operand carries a default Value; this is
    // how InferType finds a result type without producing SQL.
    auto operand = [&](size_t k) { return Acc{values ? (*values)[k] : Value{}, types[k]}; };
    auto apply = [&](Acc& left, char op, const Acc& right) {
      auto type = StepType(left.type, op, right.type);
      if (!type) return false;
      if (!step(left, op, right, *type)) return false;
      left.type = *type;
      return true;
    };
    // Takes one operand and all the * / % steps behind it, and moves `k` along. For `a + b * 2`
    // the first term is a; after the '+' the second term folds b * 2, and only then is the sum
    // formed.
    auto term = [&](size_t& k, Acc& acc) {
      acc = operand(k);
      while (k < parts.operators.size() && Multiplies(parts.operators[k])) {
        if (!apply(acc, parts.operators[k], operand(k + 1))) return false;
        ++k;
      }
      return true;
    };
    size_t k = 0;
    Acc acc;
    if (!term(k, acc)) return false;
    while (k < parts.operators.size()) {
      char op = parts.operators[k++];
      Acc right;
      if (!term(k, right) || !apply(acc, op, right)) return false;
    }
    // The finished text replaces the first operand's; the other entries keep their old text.
    if (values) values->front() = acc.value;
    return true;
  }

  // Arithmetic over exact numbers goes to emu_decimal with SQL Server's result types; small
  // integer results are checked for overflow. Nothing when SQLite's own arithmetic is right.
  std::optional<std::optional<SqlError>> Arithmetic(size_t begin, size_t end, const ArithmeticParts& parts) {
    std::vector<ColumnType> types;
    if (!OperandTypes(parts, types)) return std::nullopt;
    bool exact = false, dates = false;
    for (const auto& type : types) {
      exact = exact || IsExactNumericType(type.type);
      dates = dates || IsDateTimeType(type.type);
    }
    std::optional<ColumnType> result;
    auto record = [&](const auto&, char, const auto&, const ColumnType& type) { result = type; return true; };
    // A first fold, over types only, settles the type of the whole before anything is emitted.
    // Dates and steps without a type go back to the token-by-token path.
    if (dates || !FoldArithmetic<int>(parts, types, record)) return std::nullopt;
    bool smallInteger = result->type == SqlType::TinyInt || result->type == SqlType::SmallInt || result->type == SqlType::Int;
    if (!exact && !smallInteger) return std::nullopt;
    if (!exact) {
      StatementTranslator inner = Inner();
      // The child emits the same range with plain operators, as this call already supplies the one
      // check around the whole. The flag is not inherited, so parenthesised parts inside are still
      // treated by their own types.
      inner.plain_ = true;
      if (auto error = inner.Tokens(begin, end, false)) return error;
      Emit("emu_integer(" + inner.sql_ + ", '" + EncodeType(*result) + "')");
      return std::optional<SqlError>();
    }
    std::vector<std::string> sqls;
    for (auto [b, e] : parts.operands) {
      // Decimal literals go in as text: as doubles they would keep 15 digits.
      if (e == b + 1 && t_[b].kind == TokenKind::Number && t_[b].text.find_first_of("eE") == std::string::npos) {
        sqls.push_back(QuoteText(t_[b].text));
        continue;
      }
      StatementTranslator inner = Inner();
      if (auto error = inner.Tokens(b, e, false)) return error;
      sqls.push_back(std::move(inner.sql_));
    }
    FoldArithmetic<std::string>(
        parts, types,
        [](auto& left, char op, const auto& right, const ColumnType& type) {
          // Each step wraps the text so far: with a decimal price, `price * 2 + 1` becomes a '+'
          // call whose left side is the '*' call on "price" and '2'. Steps that are not exact yet,
          // such as an integer product before a decimal is added, are written as parenthesised
          // SQLite arithmetic.
          if (IsExactNumericType(type.type))
            left.value = "emu_decimal('" + std::string(1, op) + "', " + left.value + ", " + right.value + ", '" + EncodeType(type) + "')";
          else
            left.value = "(" + left.value + " " + op + (op == '/' || op == '%' ? " emu_divisor(" + right.value + "))" : " " + right.value + ")");
          return true;
        },
        &sqls);
    Emit(sqls.front());
    return std::optional<SqlError>();
  }

  // ---- result types -------------------------------------------------------------------------

  void ResolveHints() {
    // Adds an entry even when no type was found, so that output columns sharing a name keep their
    // order in the list.
    for (const auto& pending : pending_) hints_[pending.outputName].push_back(InferType(pending.begin, pending.end));
  }

  // A translator for a part of this statement: it sees this one's tables.
  StatementTranslator Inner() const { return StatementTranslator(c_, t_, this); }

  std::optional<ColumnType> ColumnTypeOf(const std::vector<std::string>& parts) const {
    // Searches this translator's sources in the order they were added and then the enclosing ones,
    // so an inner table hides an outer one with the same column. A qualifier is compared with the
    // alias, ignoring case; without one the first source that has the column decides.
    const std::string& column = parts.back();
    std::string qualifier = parts.size() >= 2 ? parts[parts.size() - 2] : "";
    for (const auto& source : sources_) {
      if (!qualifier.empty() && !EqualsIgnoreCase(source.alias, qualifier)) continue;
      if (source.kind == SourceKind::Table && source.table) {
        if (const ColumnInfo* info = source.table->Column(column)) return info->type;
      } else if (source.kind == SourceKind::ChangeTable && source.table) {
        if (EqualsIgnoreCase(column, "SYS_CHANGE_VERSION") || EqualsIgnoreCase(column, "SYS_CHANGE_CREATION_VERSION"))
          return MakeType(SqlType::BigInt);
        if (EqualsIgnoreCase(column, "SYS_CHANGE_OPERATION")) return MakeType(SqlType::NChar, 1);
        if (const ColumnInfo* info = source.table->Column(column)) return info->type;
      }
    }
    return parent_ ? parent_->ColumnTypeOf(parts) : std::nullopt;
  }

  // Finds a type from the tokens without emitting anything. Nothing found means unknown, and
  // callers then keep SQLite's own behaviour, so a missing case here loses precision handling but
  // does not stop the statement.
  std::optional<ColumnType> InferType(size_t begin, size_t end) const {
    if (begin >= end) return std::nullopt;
    const Token& first = t_[begin];
    if (end - begin == 1) {
      if (first.kind == TokenKind::Number) {
        if (first.text.find_first_of(".eE") == std::string::npos) {
          // Integer literals are int up to 2147483647 and numeric beyond it: 2147483648 has ten
          // digits and becomes numeric(10, 0). Up to nine digits always fit; for longer ones the
          // first 18 are enough for the comparison and keep stoll within its range.
          if (first.text.size() <= 9 || std::stoll(first.text.substr(0, 18)) <= 2147483647LL)
            return first.text.size() <= 10 ? MakeType(SqlType::Int) : MakeType(SqlType::Numeric, 0, static_cast<int>(first.text.size()), 0);
          return MakeType(SqlType::Numeric, 0, static_cast<int>(first.text.size()), 0);
        }
        if (first.text.find_first_of("eE") != std::string::npos) return MakeType(SqlType::Float);
        size_t point = first.text.find('.');
        // 12.50 has five characters with the point at index 2, which gives scale 2 and precision
        // 4. For .5 both are 1.
        int scale = static_cast<int>(first.text.size() - point - 1);
        int precision = std::max<int>(static_cast<int>(first.text.size()) - 1, scale);
        return MakeType(SqlType::Numeric, 0, std::max(precision, 1), scale);
      }
      if (first.kind == TokenKind::String) {
        // National strings are measured in characters and others in bytes of the code page, with a
        // length of at least 1.
        int length = std::max<int>(1, static_cast<int>(first.national ? CharacterCount(first.text) : CodePageByteCount(first.text)));
        return MakeType(first.national ? SqlType::NVarChar : SqlType::VarChar, length);
      }
      if (first.IsWord("NULL")) return MakeType(SqlType::Int);
      if (first.kind == TokenKind::Variable) {
        std::string name = ToUpper(first.text);
        if (name == "@@VERSION") return MakeType(SqlType::NVarChar, 300);
        if (name == "@@SPID") return MakeType(SqlType::SmallInt);
        if (name == "@@SERVERNAME" || name == "@@LANGUAGE") return MakeType(SqlType::NVarChar, 128);
        if (name.rfind("@@", 0) == 0) return MakeType(SqlType::Int);
        for (const auto& param : c_.params)
          if (EqualsIgnoreCase(param.name, first.text) || EqualsIgnoreCase("@" + param.name, first.text)) return param.type;
        return std::nullopt;
      }
    }
    // Unwraps only a pair that encloses the whole range: in `(a) + (b)` the first parenthesis
    // closes early, and the arithmetic branch below takes it.
    if (first.IsSymbol("(") && MatchingParen(begin, end) == end - 1) return InferType(begin + 1, end - 1);
    if (first.IsSymbol("-") && end - begin == 2 && t_[begin + 1].kind == TokenKind::Number)
      return InferType(begin + 1, end);
    if (IsSimpleColumnRef(begin, end)) {
      size_t at = begin;
      return ColumnTypeOf(NameParts(at, end));
    }
    // Uses the same split and fold as Arithmetic, so the reported type agrees with the one the
    // emitted SQL was built for.
    if (ArithmeticParts parts; SplitArithmetic(begin, end, parts)) {
      std::vector<ColumnType> types;
      if (!OperandTypes(parts, types)) return std::nullopt;
      std::optional<ColumnType> result;
      auto record = [&](const auto&, char, const auto&, const ColumnType& type) { result = type; return true; };
      return FoldArithmetic<int>(parts, types, record) ? result : std::nullopt;
    }
    if (first.kind == TokenKind::Word && begin + 1 < end && t_[begin + 1].IsSymbol("(") &&
        MatchingParen(begin + 1, end) == end - 1) {
      std::string name = ToUpper(first.text);
      size_t open = begin + 1, close = end - 1;
      auto argType = [&](size_t k) -> std::optional<ColumnType> {
        auto parts = SplitCommas(open + 1, close);
        if (k >= parts.size()) return std::nullopt;
        return InferType(parts[k].first, parts[k].second);
      };
      if (name == "COUNT") return MakeType(SqlType::Int);
      if (name == "COUNT_BIG") return MakeType(SqlType::BigInt);
      // These results take the type of the first argument. DISTINCT after MAX or MIN is skipped,
      // as it is not part of that argument.
      if (name == "MAX" || name == "MIN" || name == "ISNULL" || name == "COALESCE" || name == "UPPER" ||
          name == "LOWER" || name == "LTRIM" || name == "RTRIM" || name == "TRIM" || name == "SUBSTRING" ||
          name == "LEFT" || name == "RIGHT" || name == "REPLACE" || name == "NULLIF" || name == "ABS") {
        size_t argBegin = open + 1;
        if ((name == "MAX" || name == "MIN") && argBegin < close && t_[argBegin].IsWord("DISTINCT")) ++argBegin;
        auto parts = SplitCommas(argBegin, close);
        if (parts.empty()) return std::nullopt;
        return InferType(parts[0].first, parts[0].second);
      }
      if (name == "SUM" || name == "AVG") {
        auto type = argType(0);
        if (!type) return std::nullopt;
        // Small integers sum to int and bigint stays bigint. A decimal(10, 2) becomes decimal(38,
        // 2) for SUM and decimal(38, 6) for AVG, whose scale is at least 6.
        if (IsIntegerType(type->type)) return MakeType(type->type == SqlType::BigInt ? SqlType::BigInt : SqlType::Int);
        if (type->type == SqlType::Decimal || type->type == SqlType::Numeric)
          return MakeType(SqlType::Decimal, 0, 38, name == "AVG" ? std::max(type->scale, 6) : type->scale);
        if (type->type == SqlType::Money || type->type == SqlType::SmallMoney) return MakeType(SqlType::Money);
        return MakeType(SqlType::Float);
      }
      if (name == "GETDATE" || name == "DATEADD" || name == "GETUTCDATE") return MakeType(SqlType::DateTime);
      if (name == "SYSDATETIME") return MakeType(SqlType::DateTime2, 0, 7);
      if (name == "DATEDIFF" || name == "DATEPART" || name == "YEAR" || name == "MONTH" || name == "DAY" ||
          name == "LEN" || name == "CHARINDEX" || name == "OBJECT_ID" || name == "OBJECTPROPERTY" ||
          name == "DATALENGTH")
        return MakeType(SqlType::Int);
      if (name == "CHANGE_TRACKING_CURRENT_VERSION" || name == "CHANGE_TRACKING_MIN_VALID_VERSION")
        return MakeType(SqlType::BigInt);
      if (name == "DB_NAME" || name == "OBJECT_NAME") return MakeType(SqlType::NVarChar, 128);
      if (name == "NEWID") return MakeType(SqlType::UniqueIdentifier);
      if (name == "CAST" || name == "CONVERT") {
        size_t at = open + 1;
        // CAST has its type behind the AS outside inner parentheses, while CONVERT has it right
        // after the opening parenthesis, where `at` already stands.
        if (name == "CAST") {
          int depth = 0;
          for (; at < close; ++at) {
            if (t_[at].IsSymbol("(")) ++depth;
            else if (t_[at].IsSymbol(")")) --depth;
            else if (depth == 0 && t_[at].IsWord("AS")) break;
          }
          ++at;
        }
        return ParseTypeTokens(t_, at, close);
      }
    }
    if (first.IsWord("GETDATE") || first.IsWord("CURRENT_TIMESTAMP")) return MakeType(SqlType::DateTime);
    return std::nullopt;
  }

  void Emit(const std::string& text) {
    // Puts a space between pieces so that words do not run together. None goes before a lone
    // comma, closing parenthesis or dot, nor after an opening parenthesis. Only the whole text is
    // compared, so a longer piece that begins with one of these still gets its space.
    if (!sql_.empty() && text != "," && text != ")" && sql_.back() != '(' && text != ".") sql_ += ' ';
    sql_ += text;
  }

  const TranslationContext& c_;
  const std::vector<Token>& t_;
  const StatementTranslator* parent_;  // the enclosing part of the statement, whose tables are in scope
  std::string sql_;
  // Grows as table references are read, so a type lookup sees only the tables met up to that
  // moment.
  std::vector<Source> sources_;
  std::vector<PendingHint> pending_;
  ResultTypeHints hints_;
  bool plain_ = false;  // arithmetic goes out as written (already typed by the caller)
};

}  // namespace

std::string QualifiedTableName(const std::string& databaseName, const std::string& table) {
  // The schema is fixed to dbo, whatever schema the query wrote.
  return databaseName + ".dbo." + table;
}

std::optional<ColumnType> ParseTypeTokens(const std::vector<Token>& tokens, size_t& at, size_t end) {
  // Puts the tokens of a type back together as one declaration for ParseDeclaredType and leaves
  // `at` behind it. The parts are joined without spaces, so `decimal ( 10 , 2 )` becomes
  // "decimal(10,2)". A first token that is not a name gives nothing and does not move `at`.
  if (at >= end || !tokens[at].IsName()) return std::nullopt;
  std::string declaration = tokens[at].text;
  // The only type read here as two words; it is passed on as float.
  if (at + 1 < end && tokens[at].IsWord("DOUBLE") && tokens[at + 1].IsWord("PRECISION")) {
    declaration = "float";
    ++at;
  }
  ++at;
  if (at < end && tokens[at].IsSymbol("(")) {
    declaration += "(";
    ++at;
    while (at < end && !tokens[at].IsSymbol(")")) declaration += tokens[at++].text;
    declaration += ")";
    ++at;
  }
  return ParseDeclaredType(declaration);
}

std::optional<SqlError> TranslateStatement(const TranslationContext& context, const std::vector<Token>& tokens,
                                           size_t begin, size_t end, Translation& out) {
  // A fresh translator for each call, so no sources, hints or text carry over from one statement
  // to the next.
  StatementTranslator translator(context, tokens);
  return translator.Statement(begin, end, out);
}

std::optional<SqlError> TranslateExpression(const TranslationContext& context, const std::vector<Token>& tokens,
                                            size_t begin, size_t end, std::string& out) {
  // `out` is assigned only on success; after an error it still holds what the caller put there.
  StatementTranslator translator(context, tokens);
  return translator.Expression(begin, end, out);
}

}  // namespace emu
