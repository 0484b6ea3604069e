/*
 * Answers the sp_datatype_info calls by which ODBC clients ask a server for its data types,
 * without running any SQL. One entry point takes a batch as text, the other a procedure name with
 * its arguments already separated. Both check the name with IsProcedureName, settle on a type code
 * and let Answer wrap the rows that Catalogue builds from a constant table. An empty optional
 * means that the call is not one of these, which leaves it to the caller.
 */
#include "emulator_datatype_info.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

namespace emu {

namespace {

// One row of the reply in compact form. Catalogue turns the marks for missing values, an empty
// text, -1 or a radix of 0, into NULL.
struct TypeRow {
  const char* name;
  int dataType;     // ODBC SQL type code
  int64_t columnSize;
  const char* prefix;
  const char* suffix;
  const char* createParams;
  int caseSensitive;
  int unsignedAttribute;  // -1: not applicable
  int money;
  int minScale, maxScale;  // -1: not applicable
  int radix;               // 0: not applicable
};

// Ordered by DATA_TYPE, then name, as the server lists them.
constexpr TypeRow kTypes[] = {
    {"ntext", -10, 1073741823, "N'", "'", "", 0, -1, 0, -1, -1, 0},
    {"nvarchar", -9, 4000, "N'", "'", "max length", 0, -1, 0, -1, -1, 0},
    {"nchar", -8, 4000, "N'", "'", "length", 0, -1, 0, -1, -1, 0},
    {"bit", -7, 1, "", "", "", 0, -1, 0, 0, 0, 0},
    {"tinyint", -6, 3, "", "", "", 0, 1, 0, 0, 0, 10},
    {"bigint", -5, 19, "", "", "", 0, 0, 0, 0, 0, 10},
    {"image", -4, 2147483647, "0x", "", "", 0, -1, 0, -1, -1, 0},
    {"varbinary", -3, 8000, "0x", "", "max length", 0, -1, 0, -1, -1, 0},
    {"binary", -2, 8000, "0x", "", "length", 0, -1, 0, -1, -1, 0},
    {"text", -1, 2147483647, "'", "'", "", 0, -1, 0, -1, -1, 0},
    {"char", 1, 8000, "'", "'", "length", 0, -1, 0, -1, -1, 0},
    {"numeric", 2, 38, "", "", "precision,scale", 0, 0, 0, 0, 38, 10},
    {"decimal", 3, 38, "", "", "precision,scale", 0, 0, 0, 0, 38, 10},
    {"money", 3, 19, "$", "", "", 0, 0, 1, 4, 4, 10},
    {"smallmoney", 3, 10, "$", "", "", 0, 0, 1, 4, 4, 10},
    {"int", 4, 10, "", "", "", 0, 0, 0, 0, 0, 10},
    {"smallint", 5, 5, "", "", "", 0, 0, 0, 0, 0, 10},
    {"float", 6, 53, "", "", "", 0, 0, 0, -1, -1, 2},
    {"real", 7, 24, "", "", "", 0, 0, 0, -1, -1, 2},
    {"varchar", 12, 8000, "'", "'", "max length", 0, -1, 0, -1, -1, 0},
    {"date", 91, 10, "'", "'", "", 0, -1, 0, -1, -1, 0},
    {"time", 92, 16, "'", "'", "scale", 0, -1, 0, 0, 7, 0},
    {"datetime", 93, 23, "'", "'", "", 0, -1, 0, 3, 3, 0},
    {"datetime2", 93, 27, "'", "'", "scale", 0, -1, 0, 0, 7, 0},
    {"smalldatetime", 93, 16, "'", "'", "", 0, -1, 0, 0, 0, 0},
};

ColumnType Type(SqlType t, int length = 0) { return ColumnType{.type = t, .length = length}; }

// Gives the rows whose code equals `dataType`, or the whole table for 0. A code shared by several
// types gives several rows: 93 gives datetime, datetime2 and smalldatetime. An unknown code gives
// the columns with no rows.
ResultSet Catalogue(int dataType) {
  ResultSet rs;
  // The values pushed below are matched to these columns by position, so a change to one list
  // needs the same change in the other.
  rs.columns = {
      {"TYPE_NAME", Type(SqlType::NVarChar, 128)},     {"DATA_TYPE", Type(SqlType::SmallInt)},
      {"COLUMN_SIZE", Type(SqlType::Int)},             {"LITERAL_PREFIX", Type(SqlType::VarChar, 32)},
      {"LITERAL_SUFFIX", Type(SqlType::VarChar, 32)},  {"CREATE_PARAMS", Type(SqlType::VarChar, 32)},
      {"NULLABLE", Type(SqlType::SmallInt)},           {"CASE_SENSITIVE", Type(SqlType::SmallInt)},
      {"SEARCHABLE", Type(SqlType::SmallInt)},         {"UNSIGNED_ATTRIBUTE", Type(SqlType::SmallInt)},
      {"MONEY", Type(SqlType::SmallInt)},              {"AUTO_INCREMENT", Type(SqlType::SmallInt)},
      {"LOCAL_TYPE_NAME", Type(SqlType::NVarChar, 128)}, {"MINIMUM_SCALE", Type(SqlType::SmallInt)},
      {"MAXIMUM_SCALE", Type(SqlType::SmallInt)},      {"SQL_DATA_TYPE", Type(SqlType::SmallInt)},
      {"SQL_DATETIME_SUB", Type(SqlType::SmallInt)},   {"NUM_PREC_RADIX", Type(SqlType::Int)},
      {"INTERVAL_PRECISION", Type(SqlType::SmallInt)}, {"USERTYPE", Type(SqlType::SmallInt)},
  };
  auto textOrNull = [](const char* s) { return *s ? Value{std::string(s)} : Value{}; };
  // Zero stays a value: int has a minimum scale of 0, while float, marked -1, reports NULL.
  auto intOrNull = [](int v) { return v < 0 ? Value{} : Value{int64_t{v}}; };
  for (const TypeRow& t : kTypes) {
    if (dataType != 0 && t.dataType != dataType) continue;
    // Date and time types report SQL_DATA_TYPE 9 with the kind in SQL_DATETIME_SUB: date, code 91,
    // gives 9 and 1; datetime, code 93, gives 9 and 3. Other types repeat their own code and leave
    // the sub code NULL.
    bool datetime = t.dataType >= 91 && t.dataType <= 93;
    // AUTO_INCREMENT has no field of its own: it is NULL where the unsigned attribute does not
    // apply, as for varchar, and 0 for the numeric types.
    rs.rows.push_back({std::string(t.name), int64_t{t.dataType}, t.columnSize, textOrNull(t.prefix),
                       textOrNull(t.suffix), textOrNull(t.createParams), int64_t{1}, int64_t{t.caseSensitive},
                       int64_t{3}, intOrNull(t.unsignedAttribute), int64_t{t.money}, t.unsignedAttribute < 0 ? Value{} : Value{int64_t{0}},
                       std::string(t.name), intOrNull(t.minScale), intOrNull(t.maxScale),
                       int64_t{datetime ? 9 : t.dataType}, datetime ? Value{int64_t{t.dataType - 90}} : Value{},
                       t.radix ? Value{int64_t{t.radix}} : Value{}, Value{}, int64_t{0}});
  }
  return rs;
}

// Compares without regard to case, after removing the listed qualifiers in one pass.
// "Master.dbo.SP_DATATYPE_INFO" is lowered, loses "master.dbo." and matches.
bool IsProcedureName(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view prefix : {"sys.", "dbo.", "master.dbo.", "master..", "[sys]."}) {
    if (lower.starts_with(prefix)) lower.erase(0, prefix.size());
  }
  return lower == "sp_datatype_info_100" || lower == "sp_datatype_info" || lower == "[sp_datatype_info_100]";
}

BatchResult Answer(int dataType) {
  BatchResult result;
  result.statements.push_back({Catalogue(dataType), std::nullopt});
  return result;
}

}  // namespace

// For "EXEC sys.sp_datatype_info_100 93;" the verb is dropped, the name ends at the space, and 93
// is read up to the semicolon. The view is a by-value parameter, so trimming it leaves the
// caller's text alone.
std::optional<BatchResult> AnswerDataTypeInfo(std::string_view sql) {
  auto skipSpaces = [&] {
    while (!sql.empty() && std::isspace(static_cast<unsigned char>(sql.front()))) sql.remove_prefix(1);
  };
  skipSpaces();
  for (std::string_view verb : {"execute ", "exec "}) {
    if (sql.size() >= verb.size() && std::equal(verb.begin(), verb.end(), sql.begin(), [](char a, char b) {
          // Just the batch's character is lowered, because the verbs are spelled in lower case
          // already. Each verb includes its space, so "executesomething" does not match.
          return a == std::tolower(static_cast<unsigned char>(b));
        })) {
      sql.remove_prefix(verb.size());
      skipSpaces();
      break;
    }
  }
  size_t nameEnd = 0;
  while (nameEnd < sql.size() && !std::isspace(static_cast<unsigned char>(sql[nameEnd])) && sql[nameEnd] != ';') ++nameEnd;
  // The verb is optional, so a batch that starts with the bare procedure name is recognised too.
  if (!IsProcedureName(sql.substr(0, nameEnd))) return std::nullopt;
  sql.remove_prefix(nameEnd);
  skipSpaces();
  int dataType = 0;
  // With no argument the code stays 0, which asks for the whole list.
  if (!sql.empty() && sql.front() != ';') {
    // from_chars accepts a minus but no plus, so a leading plus is stepped over.
    const char* begin = sql.data() + (sql.front() == '+' ? 1 : 0);
    auto r = std::from_chars(begin, sql.data() + sql.size(), dataType);
    // A first argument that is not a number, such as "@data_type = 12", declines the call. Text
    // after the number is ignored: "12, 3" asks for type 12.
    if (r.ec != std::errc()) return std::nullopt;
  }
  return Answer(dataType);
}

std::optional<BatchResult> AnswerDataTypeInfo(std::string_view procedure, const std::vector<Value>& arguments) {
  if (!IsProcedureName(procedure)) return std::nullopt;
  int64_t dataType = 0;
  if (!arguments.empty()) {
    // An argument of another kind leaves 0 and so gives the whole list, unlike the text form,
    // which declines.
    if (auto* i = std::get_if<int64_t>(&arguments[0])) dataType = *i;
  }
  return Answer(static_cast<int>(dataType));
}

}  // namespace emu
