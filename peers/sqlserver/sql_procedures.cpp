/*
 * Recognises a procedure call in a token range, checks its syntax and runs it. ProcedureName first
 * moves a position past the possibly dotted name, then ParseArguments turns the rest into values.
 * CheckProcedureCall stops there and drops what was read, while RunProcedure goes on to compare
 * the upper-cased name with the procedures it knows. Results are appended to the caller's
 * BatchResult, and errors come back as the return value. The connection, the catalog and nested
 * batches are reached through ProcedureHost, so no state is kept here between calls.
 */
#include "sql_procedures.h"

#include "sql_change_tracking.h"
#include "sql_error.h"
#include "sql_translate.h"
#include "sql_type.h"

namespace emu {

namespace {

struct Argument {
  std::string name;  // "@x" for named arguments
  Value value;
  size_t at = 0;
};

// Reads comma-separated arguments from `at` up to `end`, each with an optional "@name =" before
// its value. An empty range is a call without arguments and succeeds. Variables are replaced by
// the values of `params` here, so an undeclared one is already reported by CheckProcedureCall.
std::optional<SqlError> ParseArguments(const std::vector<Token>& t, size_t at, size_t end,
                                       const std::vector<Param>& params, std::vector<Argument>& out) {
  while (at < end) {
    Argument argument;
    argument.at = at;
    if (t[at].kind == TokenKind::Variable && at + 1 < end && t[at + 1].IsSymbol("=")) {
      argument.name = t[at].text;
      at += 2;
    }
    if (at >= end) return errors::IncorrectSyntaxAtEnd();
    bool negative = false;
    // The minus sign is a token of its own, so it is remembered until the number after it is read:
    // "-" and "5" give -5.
    if (t[at].IsSymbol("-")) {
      negative = true;
      ++at;
    }
    if (at >= end) return errors::IncorrectSyntaxAtEnd();
    const Token& token = t[at];
    if (token.kind == TokenKind::String) {
      argument.value = token.text;
    } else if (token.kind == TokenKind::Number) {
      // A number without a point or an exponent stays an integer, any other becomes a double: 10
      // gives the integer 10, 1e3 the double 1000.
      if (token.text.find_first_of(".eE") == std::string::npos) argument.value = (negative ? -1 : 1) * std::stoll(token.text);
      else argument.value = (negative ? -1.0 : 1.0) * std::stod(token.text);
    } else if (token.IsWord("NULL")) {
      argument.value = std::monostate{};
    } else if (token.kind == TokenKind::Variable) {
      bool found = false;
      for (const auto& param : params)
        if (EqualsIgnoreCase(param.name, token.text)) {
          argument.value = param.value;
          found = true;
        }
      if (!found) return errors::ParameterUndeclared(token.text);
    } else if (token.kind == TokenKind::Word) {
      argument.value = token.text;  // bare words pass as names, as SQL Server allows
    } else {
      return errors::IncorrectSyntax(token.text);
    }
    ++at;
    if (at < end && (t[at].IsWord("OUTPUT") || t[at].IsWord("OUT"))) ++at;
    out.push_back(std::move(argument));
    if (at < end) {
      if (!t[at].IsSymbol(",")) return errors::IncorrectSyntax(t[at].text);
      ++at;
    }
  }
  return std::nullopt;
}

// Takes integers as they are and text that std::stoll can read; NULL, doubles, binary values and
// text it throws on give nullopt, which callers treat like a missing argument.
std::optional<int64_t> IntegerOf(const Value& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) return *i;
  if (const auto* s = std::get_if<std::string>(&value)) {
    try {
      return std::stoll(*s);
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// NULL, doubles and binary values give an empty string.
std::string TextOf(const Value& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  return {};
}

// "@P1 int, @name nvarchar(10)": declared types of sp_executesql's parameters.
std::vector<std::pair<std::string, ColumnType>> Declarations(const std::string& text) {
  std::vector<std::pair<std::string, ColumnType>> out;
  std::vector<Token> tokens;
  std::string error;
  int line = 0;
  if (!Tokenize(text, tokens, error, line)) return out;
  for (size_t at = 0; at < tokens.size();) {
    // Whatever stands between two declarations, such as the comma, is passed over until the next
    // variable.
    if (tokens[at].kind != TokenKind::Variable) {
      ++at;
      continue;
    }
    std::string name = tokens[at++].text;
    auto type = ParseTypeTokens(tokens, at, tokens.size());
    // An unreadable type still adds an entry, with a default type, so that the positions in the
    // list keep matching the positions of the arguments.
    out.emplace_back(name, type.value_or(ColumnType{}));
    while (at < tokens.size() && !tokens[at].IsSymbol(",")) ++at;
  }
  return out;
}

// Lists the types whose ODBC code equals `odbcType`, or the whole table for 0. Code -9 gives the
// single row nvarchar, -9, 4000; a code that is not in the table gives the columns without rows.
ResultSet DataTypeInfo(int64_t odbcType) {
  struct Entry {
    int odbcType;
    const char* name;
    int64_t size;
  };
  static const Entry kTypes[] = {
      {12, "varchar", 8000},  {-9, "nvarchar", 4000},     {-3, "varbinary", 8000}, {93, "datetime2", 27},
      {1, "char", 8000},      {-8, "nchar", 4000},        {-2, "binary", 8000},    {4, "int", 10},
      {-5, "bigint", 19},     {5, "smallint", 5},         {-6, "tinyint", 3},      {-7, "bit", 1},
      {3, "decimal", 38},     {2, "numeric", 38},         {6, "float", 53},        {8, "float", 53},
      {7, "real", 24},        {91, "date", 10},           {92, "time", 16},        {-1, "text", 2147483647},
      {-10, "ntext", 1073741823}, {-4, "image", 2147483647}, {-11, "uniqueidentifier", 36},
  };
  ResultSet result;
  ColumnType name{SqlType::NVarChar, 128};
  ColumnType smallint{SqlType::SmallInt};
  ColumnType integer{SqlType::Int};
  result.columns = {{"TYPE_NAME", name}, {"DATA_TYPE", smallint}, {"COLUMN_SIZE", integer}};
  for (const auto& entry : kTypes)
    if (entry.odbcType == odbcType || odbcType == 0)
      result.rows.push_back({std::string(entry.name), int64_t{entry.odbcType}, entry.size});
  return result;
}

// Only the last part of a dotted name counts: sys.sp_executesql gives SP_EXECUTESQL. `at` ends up
// on the first token after the name, where the arguments start; an empty result means there was no
// name.
std::string ProcedureName(const std::vector<Token>& t, size_t& at, size_t end) {
  std::string name;
  while (at < end && t[at].IsName()) {
    name = t[at++].text;
    if (at < end && t[at].IsSymbol(".")) ++at;
    else break;
  }
  return ToUpper(name);
}

}  // namespace

// Tells the session whether to open a write transaction before the call. sp_executesql counts as
// no write, because the statements inside it go through the session again and open what they need
// themselves.
bool IsProcedureWrite(const std::vector<Token>& tokens, size_t nameAt, size_t end) {
  size_t at = nameAt;
  std::string name = ProcedureName(tokens, at, end);
  return name.rfind("SP_EMU_", 0) == 0;
}

// An unknown procedure passes this check, since only RunProcedure compares the name with those it
// knows.
std::optional<SqlError> CheckProcedureCall(const std::vector<Token>& t, size_t nameAt, size_t end,
                                           const std::vector<Param>& params) {
  size_t at = nameAt;
  if (ProcedureName(t, at, end).empty()) return at < end ? errors::IncorrectSyntax(t[at].text) : errors::IncorrectSyntaxAtEnd();
  std::vector<Argument> args;
  return ParseArguments(t, at, end, params, args);
}

std::optional<SqlError> RunProcedure(ProcedureHost& host, const std::vector<Token>& t, size_t nameAt, size_t end,
                                     const std::vector<Param>& params, BatchResult& result) {
  size_t at = nameAt;
  std::string name = ProcedureName(t, at, end);
  if (name.empty()) return at < end ? errors::IncorrectSyntax(t[at].text) : errors::IncorrectSyntaxAtEnd();
  std::vector<Argument> args;
  if (auto error = ParseArguments(t, at, end, params, args)) return error;
  if (name == "SP_EXECUTESQL") {
    if (args.empty()) return MakeError(201, 16, 4, "Procedure or function 'sp_executesql' expects parameter '@statement', which was not supplied.");
    // After the statement and the declarations, values are matched by position unless they are
    // named. With '@P1 int, @P2 int' and the arguments 5, @P2 = 6, the 5 is argument 2 and takes
    // declared[0], "@P1", while 6 keeps its own name. The type is then looked up by name, ignoring
    // case.
    std::vector<Param> nested;
    if (args.size() > 1) {
      auto declared = Declarations(TextOf(args[1].value));
      for (size_t k = 2; k < args.size(); ++k) {
        Param param;
        param.name = args[k].name.empty() && k - 2 < declared.size() ? declared[k - 2].first : args[k].name;
        for (const auto& [declaredName, type] : declared)
          if (EqualsIgnoreCase(declaredName, param.name)) param.type = type;
        param.value = args[k].value;
        nested.push_back(std::move(param));
      }
    }
    BatchResult inner;
    host.RunNested(TextOf(args[0].value), nested, inner);
    // Moved over before the error is returned, so the results of statements that ran before a
    // failure still reach the client.
    for (auto& statement : inner.statements) result.statements.push_back(std::move(statement));
    return inner.error;
  }
  if (name == "SP_DATATYPE_INFO_100" || name == "SP_DATATYPE_INFO") {
    StatementResult statement;
    statement.resultSet = DataTypeInfo(args.empty() ? 0 : IntegerOf(args[0].value).value_or(0));
    statement.rowCount = static_cast<int64_t>(statement.resultSet->rows.size());
    result.statements.push_back(std::move(statement));
    return std::nullopt;
  }
  if (name == "SP_EMU_SET_CHANGE_TRACKING_VERSION") {
    auto version = args.empty() ? std::nullopt : IntegerOf(args[0].value);
    // A NULL or non-numeric version ends here too, because IntegerOf gives nullopt for both.
    if (!version) return MakeError(201, 16, 4, "Procedure or function 'sp_emu_set_change_tracking_version' expects parameter '@version', which was not supplied.");
    if (auto error = SetChangeTrackingVersion(host.Connection(), *version)) return error;
    result.statements.push_back({});
    return std::nullopt;
  }
  if (name == "SP_EMU_CLEANUP_CHANGE_TRACKING") {
    auto version = args.size() < 2 ? std::nullopt : IntegerOf(args[1].value);
    if (!version) return MakeError(201, 16, 4, "Procedure or function 'sp_emu_cleanup_change_tracking' expects parameter '@version', which was not supplied.");
    std::string table = TextOf(args[0].value);
    const TableInfo* info = host.TableCatalog().Find(table);
    if (!info) return errors::InvalidObjectName(table);
    if (auto error = CleanupChangeTracking(host.Connection(), *info, *version)) return error;
    result.statements.push_back({});
    return std::nullopt;
  }
  // ParseArguments works on its own copy of the position, so `at` still stands right after the
  // name and at - 1 is its last part, in the case the client wrote.
  SqlError error = errors::ProcedureMissing(t[at > nameAt ? at - 1 : nameAt].text);
  return error;
}

}  // namespace emu
