/*
 * Translates between the names, declarations and numeric codes of SQL Server types and the
 * ColumnType structure the other code works with. ParseDeclaredType turns declared text into a
 * ColumnType by way of TypeFromName and WithDefaults, and TypeDeclaration prints one back.
 * EncodeType and DecodeType carry the same fields through a colon-separated string. The group
 * predicates decide which converter a value goes through in sql_value.cpp, so moving a type
 * between groups changes how its values are stored.
 */
#include "sql_type.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "sql_token.h"

namespace emu {

namespace {

struct TypeNameEntry {
  SqlType type;
  std::string_view name;
};

// Read in both directions, by TypeName and TypeFromName, so a type listed here can be printed and
// parsed. The array size has to match the rows: a larger number would still compile and leave
// zero-filled entries with empty names at the end, which both loops would scan.
constexpr std::array<TypeNameEntry, 27> kTypeNames{{
    {SqlType::Bit, "bit"},           {SqlType::TinyInt, "tinyint"},
    {SqlType::SmallInt, "smallint"}, {SqlType::Int, "int"},
    {SqlType::BigInt, "bigint"},     {SqlType::Real, "real"},
    {SqlType::Float, "float"},       {SqlType::Decimal, "decimal"},
    {SqlType::Numeric, "numeric"},   {SqlType::Money, "money"},
    {SqlType::SmallMoney, "smallmoney"}, {SqlType::Char, "char"},
    {SqlType::VarChar, "varchar"},   {SqlType::Text, "text"},
    {SqlType::NChar, "nchar"},       {SqlType::NVarChar, "nvarchar"},
    {SqlType::NText, "ntext"},       {SqlType::Date, "date"},
    {SqlType::Time, "time"},         {SqlType::DateTime, "datetime"},
    {SqlType::DateTime2, "datetime2"}, {SqlType::SmallDateTime, "smalldatetime"},
    {SqlType::DateTimeOffset, "datetimeoffset"}, {SqlType::Binary, "binary"},
    {SqlType::VarBinary, "varbinary"}, {SqlType::Image, "image"},
    {SqlType::UniqueIdentifier, "uniqueidentifier"},
}};

}  // namespace

std::string_view TypeName(SqlType type) {
  for (const auto& entry : kTypeNames)
    if (entry.type == type) return entry.name;
  // Reached only by a SqlType value with no row in the table; callers get a printable name instead
  // of an error.
  return "sql_variant";
}

std::optional<SqlType> TypeFromName(std::string_view name) {
  for (const auto& entry : kTypeNames)
    if (EqualsIgnoreCase(entry.name, name)) return entry.type;
  // Aliases work one way only: "integer" becomes Int, which TypeName then prints as "int". The
  // declared spelling is lost, so anything that depends on it has to look at the original name, as
  // ParseDeclaredType does for sysname.
  if (EqualsIgnoreCase(name, "integer")) return SqlType::Int;
  if (EqualsIgnoreCase(name, "dec")) return SqlType::Decimal;
  if (EqualsIgnoreCase(name, "sysname")) return SqlType::NVarChar;
  if (EqualsIgnoreCase(name, "rowversion") || EqualsIgnoreCase(name, "timestamp")) return SqlType::Binary;
  return std::nullopt;
}

// Bit counts as an integer here although it holds only 0 and 1; ToInteger handles it apart, before
// the range check. Float, Real and UniqueIdentifier belong to none of the five groups and are
// tested by name where they matter.
bool IsIntegerType(SqlType type) {
  return type == SqlType::Bit || type == SqlType::TinyInt || type == SqlType::SmallInt || type == SqlType::Int ||
         type == SqlType::BigInt;
}
bool IsExactNumericType(SqlType type) {
  return type == SqlType::Decimal || type == SqlType::Numeric || type == SqlType::Money ||
         type == SqlType::SmallMoney;
}
bool IsTextType(SqlType type) {
  return type == SqlType::Char || type == SqlType::VarChar || type == SqlType::Text || type == SqlType::NChar ||
         type == SqlType::NVarChar || type == SqlType::NText;
}
bool IsDateTimeType(SqlType type) {
  return type == SqlType::Date || type == SqlType::Time || type == SqlType::DateTime ||
         type == SqlType::DateTime2 || type == SqlType::SmallDateTime || type == SqlType::DateTimeOffset;
}
bool IsBinaryType(SqlType type) {
  return type == SqlType::Binary || type == SqlType::VarBinary || type == SqlType::Image;
}

// Zero stands for "not given" in length and precision, so a bare varchar becomes varchar(1), a
// bare decimal gets precision 18 and a bare datetime2 gets 7. An explicit 0 looks the same as a
// missing one, hence this has to run before declared arguments are applied.
ColumnType WithDefaults(ColumnType type) {
  switch (type.type) {
    case SqlType::Char: case SqlType::VarChar: case SqlType::NChar: case SqlType::NVarChar:
    case SqlType::Binary: case SqlType::VarBinary:
      if (type.length == 0) type.length = 1;
      break;
    case SqlType::Text: case SqlType::NText: case SqlType::Image:
      // A length of -1 means unlimited, the same mark that "(max)" gets in ParseDeclaredType.
      type.length = -1;
      break;
    case SqlType::Decimal: case SqlType::Numeric:
      if (type.precision == 0) type.precision = 18;
      break;
    case SqlType::Money: type.precision = 19; type.scale = 4; break;
    case SqlType::SmallMoney: type.precision = 10; type.scale = 4; break;
    case SqlType::DateTime: type.precision = 3; break;
    case SqlType::SmallDateTime: type.precision = 0; break;
    case SqlType::Date: type.precision = 0; break;
    case SqlType::Time: case SqlType::DateTime2: case SqlType::DateTimeOffset:
      if (type.precision == 0) type.precision = 7;
      break;
    case SqlType::UniqueIdentifier: type.length = 16; break;
    default: break;
  }
  return type;
}

std::string TypeDeclaration(const ColumnType& type) {
  std::string out(TypeName(type.type));
  switch (type.type) {
    case SqlType::Char: case SqlType::VarChar: case SqlType::NChar: case SqlType::NVarChar:
    case SqlType::Binary: case SqlType::VarBinary:
      // Any negative length prints as max, so nvarchar with -1 gives "nvarchar(max)" and with 50
      // gives "nvarchar(50)".
      out += type.length < 0 ? "(max)" : "(" + std::to_string(type.length) + ")";
      break;
    case SqlType::Decimal: case SqlType::Numeric:
      out += "(" + std::to_string(type.precision) + "," + std::to_string(type.scale) + ")";
      break;
    case SqlType::Time: case SqlType::DateTime2: case SqlType::DateTimeOffset:
      out += "(" + std::to_string(type.precision) + ")";
      break;
    default: break;
  }
  return out;
}

int StorageLength(const ColumnType& type) {
  switch (type.type) {
    case SqlType::Bit: case SqlType::TinyInt: return 1;
    case SqlType::SmallInt: return 2;
    case SqlType::Int: case SqlType::Real: case SqlType::SmallMoney: case SqlType::SmallDateTime: return 4;
    case SqlType::BigInt: case SqlType::Float: case SqlType::Money: case SqlType::DateTime: return 8;
    case SqlType::Decimal: case SqlType::Numeric:
      // Decimal storage grows in steps with the precision: 9 digits take 5 bytes, 10 to 19 take 9,
      // 20 to 28 take 13, and more take 17. The default precision of 18 therefore reports 9.
      return type.precision <= 9 ? 5 : type.precision <= 19 ? 9 : type.precision <= 28 ? 13 : 17;
    case SqlType::Char: case SqlType::VarChar: case SqlType::Binary: case SqlType::VarBinary:
      return type.length;
    // Lengths count UTF-16 units of two bytes each. The test for a negative length keeps max at
    // -1, where doubling would give -2.
    case SqlType::NChar: case SqlType::NVarChar: return type.length < 0 ? -1 : type.length * 2;
    case SqlType::Text: case SqlType::NText: case SqlType::Image: return 16;
    case SqlType::Date: return 3;
    case SqlType::Time: return type.precision <= 2 ? 3 : type.precision <= 4 ? 4 : 5;
    case SqlType::DateTime2: return type.precision <= 2 ? 6 : type.precision <= 4 ? 7 : 8;
    case SqlType::DateTimeOffset: return type.precision <= 2 ? 8 : type.precision <= 4 ? 9 : 10;
    case SqlType::UniqueIdentifier: return 16;
  }
  return 0;
}

// DecodeType reads the fields by position, so both must change together. The type travels as its
// enum number, which means a string encoded before the enum is reordered would decode to another
// type.
std::string EncodeType(const ColumnType& type) {
  return std::to_string(static_cast<int>(type.type)) + ":" + std::to_string(type.length) + ":" +
         std::to_string(type.precision) + ":" + std::to_string(type.scale) + ":" + (type.nullable ? "1" : "0");
}

ColumnType DecodeType(std::string_view encoded) {
  // Starting values for fields the text leaves out: everything is zero except nullable, which is
  // 1. A string with only a type and a length thus decodes as a nullable column.
  int parts[5] = {0, 0, 0, 0, 1};
  size_t index = 0;
  const char* p = encoded.data();
  const char* end = p + encoded.size();
  while (p < end && index < 5) {
    // On a failed parse from_chars leaves the number untouched, so an empty field keeps its
    // starting value. The index still advances when no character was consumed, which is what ends
    // the loop on malformed text.
    auto [next, ec] = std::from_chars(p, end, parts[index]);
    (void)ec;
    p = next;
    if (p < end && *p == ':') ++p;
    ++index;
  }
  ColumnType type;
  type.type = static_cast<SqlType>(parts[0]);
  type.length = parts[1];
  type.precision = parts[2];
  type.scale = parts[3];
  type.nullable = parts[4] != 0;
  return type;
}

}  // namespace emu

namespace emu {

std::optional<ColumnType> ParseDeclaredType(std::string_view declaration) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  declaration = trim(declaration);
  size_t open = declaration.find('(');
  // The name ends at the first blank or parenthesis, whichever comes first; npos is the largest
  // size_t, so the minimum also works when either is absent. For "datetime2 text(3)" the name is
  // "datetime2" and the 3 is still read as its argument.
  std::string_view name = trim(declaration.substr(0, std::min(open, declaration.find(' '))));
  auto type = TypeFromName(name);
  if (!type) return std::nullopt;
  ColumnType out;
  out.type = *type;
  // Defaults go in before the arguments so that an explicit value wins: datetime2(0) ends with
  // precision 0, not 7.
  out = WithDefaults(out);
  // TypeFromName has already reduced sysname to NVarChar, whose default length would be 1.
  if (EqualsIgnoreCase(name, "sysname")) out.length = 128;
  if (open != std::string_view::npos) {
    size_t close = declaration.find(')', open);
    std::string_view args = declaration.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    size_t comma = args.find(',');
    std::string_view first = trim(args.substr(0, comma));
    int a = 0, b = 0;
    bool isMax = EqualsIgnoreCase(first, "max");
    std::from_chars(first.data(), first.data() + first.size(), a);
    if (comma != std::string_view::npos) {
      std::string_view second = trim(args.substr(comma + 1));
      std::from_chars(second.data(), second.data() + second.size(), b);
    }
    switch (out.type) {
      case SqlType::Decimal: case SqlType::Numeric:
        out.precision = a;
        out.scale = b;
        break;
      case SqlType::Time: case SqlType::DateTime2: case SqlType::DateTimeOffset:
        out.precision = a;
        break;
      case SqlType::Float:
        // A float of 1 to 24 bits is a real, so float(24) becomes Real while float(53) stays
        // Float.
        if (a > 0 && a <= 24) out.type = SqlType::Real;
        break;
      default:
        out.length = isMax ? -1 : a;
    }
  }
  return out;
}

}  // namespace emu
