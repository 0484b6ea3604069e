/*
 * Converts between the text form of SQL types and ColumnType. ParseParamDeclarations cuts a list
 * at its top-level commas, takes name and type text from each item and hands the type to
 * ParseTypeName; one bad item makes the whole list fail. TypeText goes the other way, from a
 * ColumnType to text. Both directions use the one table in TypeNames, so a new name there affects
 * parsing and printing alike.
 */
#include "tds_param_declarations.h"

#include "sql_type.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

namespace emu {

namespace {

// The casts matter: isspace is undefined for negative char values, which bytes above 0x7F can be.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The whole trimmed text must be a number: "10x", an empty text, "+5" or a value too large for int
// gives nothing. A minus sign is accepted, so callers check the range themselves.
std::optional<int> Number(std::string_view s) {
  s = Trim(s);
  int v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Built once, on first use. Several names may share a type, such as "int" and "integer"; TypeText
// must then skip the extra ones, so an alias added here needs adding to its exclusions as well.
const std::map<std::string, SqlType>& TypeNames() {
  static const std::map<std::string, SqlType> names{
      {"bit", SqlType::Bit}, {"tinyint", SqlType::TinyInt}, {"smallint", SqlType::SmallInt},
      {"int", SqlType::Int}, {"integer", SqlType::Int}, {"bigint", SqlType::BigInt},
      {"real", SqlType::Real}, {"float", SqlType::Float},
      {"decimal", SqlType::Decimal}, {"dec", SqlType::Decimal}, {"numeric", SqlType::Numeric},
      {"money", SqlType::Money}, {"smallmoney", SqlType::SmallMoney},
      {"char", SqlType::Char}, {"varchar", SqlType::VarChar}, {"text", SqlType::Text},
      {"nchar", SqlType::NChar}, {"nvarchar", SqlType::NVarChar}, {"ntext", SqlType::NText},
      {"xml", SqlType::NText}, {"sysname", SqlType::NVarChar},
      {"date", SqlType::Date}, {"time", SqlType::Time}, {"datetime", SqlType::DateTime},
      {"datetime2", SqlType::DateTime2}, {"smalldatetime", SqlType::SmallDateTime},
      {"datetimeoffset", SqlType::DateTimeOffset},
      {"binary", SqlType::Binary}, {"varbinary", SqlType::VarBinary}, {"image", SqlType::Image},
      {"uniqueidentifier", SqlType::UniqueIdentifier},
  };
  return names;
}

}  // namespace

std::optional<ColumnType> ParseTypeName(std::string_view text) {
  text = Trim(text);
  size_t open = text.find('(');
  // Without a parenthesis, open is npos and substr takes the whole text. The inner Trim lets
  // "decimal (10,2)" find "decimal".
  std::string name = Lower(Trim(text.substr(0, open)));
  auto found = TypeNames().find(name);
  if (found == TypeNames().end()) return std::nullopt;
  ColumnType t;
  t.type = found->second;
  std::vector<std::string_view> args;
  if (open != std::string_view::npos) {
    size_t close = text.find(')', open);
    // Only blanks may follow the closing parenthesis, so "varchar(10) x" is refused.
    if (close == std::string_view::npos || !Trim(text.substr(close + 1)).empty()) return std::nullopt;
    std::string_view inside = text.substr(open + 1, close - open - 1);
    // Takes the arguments before each comma; the push after the loop adds the last. "10,2" gives
    // "10" and "2", and "()" gives one empty argument, which Number refuses.
    for (size_t comma; (comma = inside.find(',')) != std::string_view::npos; inside.remove_prefix(comma + 1)) {
      args.push_back(inside.substr(0, comma));
    }
    args.push_back(inside);
  }
  switch (t.type) {
    case SqlType::Char: case SqlType::VarChar: case SqlType::NChar: case SqlType::NVarChar:
    case SqlType::Binary: case SqlType::VarBinary:
      // A type written without a length gets 1, so "varchar" means varchar(1). The length -1
      // stands for max, which is accepted for the varying types and refused for char, nchar and
      // binary.
      t.length = 1;
      if (name == "sysname") t.length = 128;
      if (args.size() == 1) {
        auto n = Number(args[0]);
        if (Lower(Trim(args[0])) == "max" && t.type != SqlType::Char && t.type != SqlType::NChar && t.type != SqlType::Binary) t.length = -1;
        else if (n && *n > 0) t.length = *n;
        else return std::nullopt;
      } else if (!args.empty()) {
        return std::nullopt;
      }
      break;
    case SqlType::Text: case SqlType::NText: case SqlType::Image:
      t.length = -1;
      break;
    case SqlType::Decimal: case SqlType::Numeric: {
      t.precision = 18;
      if (args.size() > 2) return std::nullopt;
      if (!args.empty()) {
        auto p = Number(args[0]);
        if (!p || *p < 1 || *p > 38) return std::nullopt;
        t.precision = *p;
      }
      if (args.size() == 2) {
        auto s = Number(args[1]);
        // The scale cannot exceed the precision: decimal(10,2) passes, decimal(2,3) does not. The
        // precision is therefore settled first.
        if (!s || *s < 0 || *s > t.precision) return std::nullopt;
        t.scale = *s;
      }
      break;
    }
    case SqlType::Money: case SqlType::SmallMoney:
      if (!args.empty()) return std::nullopt;
      t = WithDefaults(t);  // their four decimals
      break;
    case SqlType::Float:
      if (args.size() == 1) {
        auto n = Number(args[0]);
        if (!n || *n < 1 || *n > 53) return std::nullopt;
        // float(24) becomes Real while float(25) stays Float.
        if (*n <= 24) t.type = SqlType::Real;
      }
      break;
    case SqlType::Time: case SqlType::DateTime2: case SqlType::DateTimeOffset:
      // The fractional-second digits of these types are kept in precision, not in scale; TypeText
      // and the parameter decoder follow the same convention.
      t.precision = 7;
      if (args.size() == 1) {
        auto n = Number(args[0]);
        if (!n || *n < 0 || *n > 7) return std::nullopt;
        t.precision = *n;
      }
      break;
    default:
      if (!args.empty()) return std::nullopt;
  }
  return t;
}

std::string TypeText(const ColumnType& type) {
  std::string name;
  for (const auto& [text, t] : TypeNames()) {
    // Leaves out the aliases so that each type prints under one name: SqlType::NText gives
    // "ntext", even when it was parsed from "xml".
    if (t == type.type && text != "integer" && text != "dec" && text != "xml" && text != "sysname") name = text;
  }
  auto length = [&](int n) { return n == -1 ? std::string("max") : std::to_string(n); };
  switch (type.type) {
    case SqlType::Char: case SqlType::VarChar: case SqlType::NChar: case SqlType::NVarChar:
    case SqlType::Binary: case SqlType::VarBinary:
      return name + "(" + length(type.length) + ")";
    case SqlType::Decimal: case SqlType::Numeric:
      return name + "(" + std::to_string(type.precision) + "," + std::to_string(type.scale) + ")";
    case SqlType::Time: case SqlType::DateTime2: case SqlType::DateTimeOffset:
      return name + "(" + std::to_string(type.precision) + ")";
    default:
      return name;
  }
}

std::optional<std::vector<ParamDeclaration>> ParseParamDeclarations(std::string_view text) {
  std::vector<ParamDeclaration> out;
  if (Trim(text).empty()) return out;
  std::vector<std::string_view> items;
  int depth = 0;
  size_t start = 0;
  // Runs one step past the end with a made-up comma, which closes the last item. Commas inside
  // parentheses have depth 1 and do not split: "@P1 DECIMAL(10,2),@P2 INT" gives two items. A
  // trailing comma leaves an empty item, refused below for lacking its '@'.
  for (size_t i = 0; i <= text.size(); ++i) {
    char c = i < text.size() ? text[i] : ',';
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      items.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  for (std::string_view item : items) {
    item = Trim(item);
    size_t space = item.find_first_of(" \t\r\n");
    if (!item.starts_with('@') || space == std::string_view::npos) return std::nullopt;
    ParamDeclaration d;
    d.name = std::string(item.substr(0, space));
    std::string_view type = Trim(item.substr(space));
    if (Lower(type).starts_with("as ")) type = Trim(type.substr(3));
    // A suffix is dropped only when a blank precedes it, so a name that merely ends in these
    // letters stays whole. "INT OUTPUT" becomes "INT"; the direction itself is not kept in
    // ParamDeclaration.
    for (std::string_view suffix : {"output", "out", "readonly"}) {
      std::string lower = Lower(type);
      if (lower.size() > suffix.size() && lower.ends_with(suffix) &&
          std::isspace(static_cast<unsigned char>(lower[lower.size() - suffix.size() - 1]))) {
        type = Trim(type.substr(0, type.size() - suffix.size()));
      }
    }
    auto parsed = ParseTypeName(type);
    if (!parsed) return std::nullopt;
    // Keeps the caller's letter case but has already lost "as" and the suffix.
    d.typeText = std::string(type);
    d.type = *parsed;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace emu
