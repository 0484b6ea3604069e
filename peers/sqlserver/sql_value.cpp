/*
 * Converts values in two directions: CoerceForStorage turns an incoming value into what a column
 * stores or returns an error, and ToCanonical brings a stored value into its declared type without
 * ever reporting one. Both deal with NULL first and then choose a path by type group. The
 * converters share one contract: an empty result means success and out has been set, while an
 * error leaves out untouched. The counting functions at the end measure text in the units that
 * column lengths use.
 */
#include "sql_value.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "sql_datetime.h"
#include "sql_decimal.h"
#include "sql_error.h"
#include "sql_token.h"
#include "sql_type.h"
#include "tds_decimal.h"

namespace emu {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Accepts a whole number with blanks around it and nothing else: " +12 " gives 12, while "12.5"
// and "12abc" give nullopt because the parse must reach the end of the text. The plus sign is
// removed by hand since from_chars rejects it.
std::optional<int64_t> ParseInteger(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Takes exponent notation as well as plain decimals, so "1e5" gives 100000. As in ParseInteger,
// leftover characters make it fail.
std::optional<double> ParseDecimalText(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string TypeNameForMessage(const ColumnType& type) { return std::string(TypeName(type.type)); }

// The default branch serves bigint, whose range is that of int64_t itself. Bit never gets this
// far, since ToInteger settles it beforehand.
bool IntegerFits(SqlType type, int64_t value) {
  switch (type) {
    case SqlType::TinyInt: return value >= 0 && value <= 255;
    case SqlType::SmallInt: return value >= -32768 && value <= 32767;
    case SqlType::Int: return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
    default: return true;
  }
}

// Numbers and text follow different rules: the number 12.7 is cut to 12, but the text '12.7' fails
// because ParseInteger takes whole numbers only. For bit, any nonzero number becomes 1, and text
// may also be true or false in any case.
std::optional<SqlError> ToInteger(const Value& in, const ColumnType& type, Value& out) {
  if (const auto* i = std::get_if<int64_t>(&in)) {
    if (type.type == SqlType::Bit) { out = int64_t{*i != 0}; return std::nullopt; }
    if (!IntegerFits(type.type, *i)) {
      if (type.type == SqlType::TinyInt || type.type == SqlType::SmallInt)
        return MakeError(220, 16, 2, "Arithmetic overflow error for data type " + TypeNameForMessage(type) +
                                         ", value = " + std::to_string(*i) + ".");
      return errors::ArithmeticOverflow(TypeNameForMessage(type));
    }
    out = *i;
    return std::nullopt;
  }
  if (const auto* d = std::get_if<double>(&in)) {
    if (type.type == SqlType::Bit) { out = int64_t{*d != 0}; return std::nullopt; }
    double truncated = std::trunc(*d);
    // The range is tested before the cast because converting a double outside int64_t is
    // undefined. The bounds differ on purpose: -2^63 is a valid int64_t, but 2^63 is one more than
    // the largest, so the upper test must include equality.
    if (truncated < -9.2233720368547758e18 || truncated >= 9.2233720368547758e18 ||
        !IntegerFits(type.type, static_cast<int64_t>(truncated)))
      return errors::ArithmeticOverflow(TypeNameForMessage(type));
    out = static_cast<int64_t>(truncated);
    return std::nullopt;
  }
  if (const auto* s = std::get_if<std::string>(&in)) {
    if (type.type == SqlType::Bit) {
      std::string_view trimmed = Trim(*s);
      if (EqualsIgnoreCase(trimmed, "true")) { out = int64_t{1}; return std::nullopt; }
      if (EqualsIgnoreCase(trimmed, "false")) { out = int64_t{0}; return std::nullopt; }
      if (auto value = ParseInteger(trimmed)) { out = int64_t{*value != 0}; return std::nullopt; }
      return errors::ConversionFailed("varchar", *s, "bit");
    }
    auto value = ParseInteger(*s);
    if (!value) return errors::ConversionFailed("varchar", *s, TypeNameForMessage(type));
    // Reached when the text is a valid number but too big for the type, such as '300' into
    // tinyint; text that is no number has already failed above with another error.
    if (!IntegerFits(type.type, *value))
      return MakeError(248, 16, 1, "The conversion of the varchar value '" + *s + "' overflowed an " +
                                       TypeNameForMessage(type) + " column.");
    out = *value;
    return std::nullopt;
  }
  return errors::ImplicitConversion("varbinary", TypeNameForMessage(type));
}

// The value is first brought to the column's scale as decimal text and then checked as a scaled
// whole number, so the range test needs no floating point.
std::optional<SqlError> ToExactNumeric(const Value& in, const ColumnType& type, Value& out) {
  bool money = type.type == SqlType::Money || type.type == SqlType::SmallMoney;
  const char* from = std::holds_alternative<int64_t>(in) ? "int" : std::holds_alternative<double>(in) ? "numeric" : "varchar";
  // Text that CanonicalDecimal refuses gets a second chance as a double below, and only if that
  // fails too is it reported as bad syntax.
  std::optional<std::string> canonical = CanonicalDecimal(in, type.scale);
  if (!canonical) {
    const auto* s = std::get_if<std::string>(&in);
    std::optional<double> parsed = s ? ParseDecimalText(*s) : std::nullopt;
    if (parsed) canonical = CanonicalDecimal(*parsed, type.scale);  // 1e5 and the like
    if (s && !parsed) {
      if (money) return MakeError(235, 16, 0, "Cannot convert a char value to money. The char value has incorrect syntax.");
      return errors::NumericConversionFailed("varchar", "numeric");
    }
    if (std::holds_alternative<Bytes>(in)) return errors::ImplicitConversion("varbinary", TypeNameForMessage(type));
    if (!canonical) canonical = "";  // a number beyond 38 digits: out of every range
  }
  auto scaled = ParseDecimal(*canonical, type.scale);
  bool fits = false;
  if (scaled && !money) {
    // The limit is 10 to the power of the precision, compared with the value scaled to a whole
    // number. For decimal(5,2), 999.99 becomes 99999 and is below 100000, while 1000.00 becomes
    // 100000 and overflows. Precision 38 still fits in 128 bits, but 39 would wrap. With precision
    // 0 the limit is 1 and only zero passes, so the type needs its defaults filled in first.
    unsigned __int128 limit = 1;
    for (int i = 0; i < type.precision; ++i) limit *= 10;
    fits = scaled->magnitude < limit;
  } else if (scaled) {
    // The full ranges: money is a 64-bit count of ten-thousandths, smallmoney a 32-bit one.
    unsigned __int128 highest = type.type == SqlType::Money ? static_cast<unsigned __int128>(INT64_MAX) : INT32_MAX;
    // Negative values reach one step further, as in two's complement: smallmoney runs from
    // -214748.3648 to 214748.3647.
    fits = scaled->magnitude <= highest + (scaled->negative ? 1 : 0);
  }
  if (!fits) {
    if (money) return errors::ArithmeticOverflow(TypeNameForMessage(type));
    return MakeError(8115, 16, 8, std::string("Arithmetic overflow error converting ") + from + " to data type numeric.");
  }
  out = StoredDecimal(*canonical);
  return std::nullopt;
}

std::optional<SqlError> ToFloat(const Value& in, const ColumnType& type, Value& out) {
  double value;
  if (const auto* i = std::get_if<int64_t>(&in)) {
    value = static_cast<double>(*i);
  } else if (const auto* d = std::get_if<double>(&in)) {
    value = *d;
  } else if (const auto* s = std::get_if<std::string>(&in)) {
    auto parsed = ParseDecimalText(*s);
    if (!parsed) return errors::NumericConversionFailed("varchar", "float");
    value = *parsed;
  } else {
    return errors::ImplicitConversion("varbinary", TypeNameForMessage(type));
  }
  // Going through float drops the precision a real cannot hold, so 0.1 is stored as about
  // 0.10000000149. Without this step a real column would keep the digits of a float.
  if (type.type == SqlType::Real) value = static_cast<double>(static_cast<float>(value));
  out = value;
  return std::nullopt;
}

std::string NumberText(const Value& in) {
  if (const auto* i = std::get_if<int64_t>(&in)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&in)) {
    char buffer[64];
    // Fifteen significant digits hide binary rounding noise: the sum of 0.1 and 0.2 prints as 0.3.
    // Large values switch to exponent form, so 1e20 prints as 1e+20.
    std::snprintf(buffer, sizeof buffer, "%.15g", *d);
    return buffer;
  }
  return {};
}

// Cuts a UTF-8 text to at most `limit` units (characters, or code-page bytes).
std::string CutToLimit(std::string_view text, size_t limit, bool countBytes) {
  // Two positions advance together: i in UTF-8 bytes of the input, units in whatever the column
  // length counts.
  size_t units = 0, i = 0;
  while (i < text.size()) {
    unsigned char c = text[i];
    // The lead byte tells how many bytes the character takes, so the walk moves by whole
    // characters and relies on well-formed UTF-8.
    size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // Code page 936 bytes, or UTF-16 units (a character beyond the BMP takes two).
    size_t width = countBytes ? (c >= 0x80 ? 2 : 1) : (c >= 0xF0 ? 2 : 1);
    // A character that would straddle the limit is dropped whole. With a limit of 2 bytes, an
    // ASCII letter followed by a Chinese character keeps just the letter, since 1 + 2 exceeds 2.
    if (units + width > limit) break;
    units += width;
    i += length;
  }
  return std::string(text.substr(0, i));
}

// Expects a value that is not NULL: what is neither text nor a number is fetched as Bytes, and
// std::get would throw on anything else. CoerceForStorage returns early for NULL to ensure that.
std::optional<SqlError> ToText(const Value& in, const ColumnType& type, const ValueTarget& target, Value& out) {
  std::string text;
  if (const auto* s = std::get_if<std::string>(&in)) {
    text = *s;
  } else if (std::holds_alternative<int64_t>(in) || std::holds_alternative<double>(in)) {
    text = NumberText(in);
  } else {
    const auto& bytes = std::get<Bytes>(in);
    text.assign(bytes.begin(), bytes.end());
  }
  bool singleByte = type.type == SqlType::Char || type.type == SqlType::VarChar || type.type == SqlType::Text;
  // A length of -1 (max) skips the limit check and the padding alike.
  if (type.length > 0) {
    size_t limit = static_cast<size_t>(type.length);
    size_t units = singleByte ? CodePageByteCount(text) : Utf16UnitCount(text);
    if (units > limit) {
      // For varchar(3), 'abc' followed by two blanks is stored as 'abc', while 'abcd' fails and
      // the error quotes the kept 'abc'.
      std::string kept = CutToLimit(text, limit, singleByte);
      // Only blanks beyond the limit are cut silently.
      if (text.find_first_not_of(' ', kept.size()) != std::string::npos)
        return errors::Truncated(target.qualifiedTable, target.column, kept);
      text = std::move(kept);
      // This is exact, not an estimate. CutToLimit stops short of the limit only when a two-unit
      // character straddles it, and then the remainder is not blank and the error above has
      // already been returned.
      units = limit;
    }
    // Only the fixed-length types are padded: 'ab' in char(5) gains three blanks. Since units is
    // at most limit here, the unsigned subtraction cannot wrap.
    if (type.type == SqlType::Char || type.type == SqlType::NChar) text.append(limit - units, ' ');
  }
  out = std::move(text);
  return std::nullopt;
}

// The default branch stands for DateTime2; both callers of ToDateTime test IsDateTimeType first,
// so other types don't end up there.
DateTimeForm FormOf(SqlType type) {
  switch (type) {
    case SqlType::Date: return DateTimeForm::Date;
    case SqlType::Time: return DateTimeForm::Time;
    case SqlType::DateTime: return DateTimeForm::DateTime;
    case SqlType::SmallDateTime: return DateTimeForm::SmallDateTime;
    case SqlType::DateTimeOffset: return DateTimeForm::DateTimeOffset;
    default: return DateTimeForm::DateTime2;
  }
}

// Text is parsed into parts and printed again in the column's own form, so different spellings of
// the same moment end up as one stored text. The precision is handed to FormatDateTime and has to
// be filled in beforehand.
std::optional<SqlError> ToDateTime(const Value& in, const ColumnType& type, Value& out) {
  DateTimeParts parts;
  if (const auto* s = std::get_if<std::string>(&in)) {
    auto parsed = ParseDateTime(*s);
    if (!parsed) return errors::DateConversionFailed();
    parts = *parsed;
  } else if (std::holds_alternative<int64_t>(in) || std::holds_alternative<double>(in)) {
    // Numbers count days from 1900-01-01, for datetime and smalldatetime only.
    if (type.type != SqlType::DateTime && type.type != SqlType::SmallDateTime)
      return MakeError(206, 16, 2, "Operand type clash: int is incompatible with " + std::string(TypeName(type.type)));
    double days = std::holds_alternative<int64_t>(in) ? static_cast<double>(std::get<int64_t>(in)) : std::get<double>(in);
    parts = AddDays(FromDaysSince1900(0), days);
  } else {
    return errors::ImplicitConversion("varbinary", TypeName(type.type));
  }
  out = FormatDateTime(parts, FormOf(type.type), type.precision);
  return std::nullopt;
}

// Checks for 8-4-4-4-12 hex digits with dashes between the groups. The length test comes first
// because the loop indexes all 36 positions.
bool IsGuidText(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < 36; ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Requires exactly 16 bytes, which ToGuid checks before calling. Bytes numbered 00 to 0F come out
// as 03020100-0504-0706-0809-0A0B0C0D0E0F: the first three groups are reversed, the rest keep
// their order.
std::string GuidFromBytes(const Bytes& b) {
  // The first three groups are little-endian on the wire and in storage.
  static const int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string out;
  char buffer[3];
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    std::snprintf(buffer, sizeof buffer, "%02X", b[static_cast<size_t>(kOrder[i])]);
    out += buffer;
  }
  return out;
}

std::optional<SqlError> ToGuid(const Value& in, Value& out) {
  if (const auto* bytes = std::get_if<Bytes>(&in)) {
    if (bytes->size() != 16) return errors::GuidConversionFailed();
    out = GuidFromBytes(*bytes);
    return std::nullopt;
  }
  const auto* s = std::get_if<std::string>(&in);
  if (!s) return MakeError(206, 16, 2, "Operand type clash: int is incompatible with uniqueidentifier");
  std::string_view text = Trim(*s);
  // Braces are accepted only as a pair around the 36 characters; a single one leaves the wrong
  // length and fails in IsGuidText.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (!IsGuidText(text)) return errors::GuidConversionFailed();
  std::string upper(text);
  // Upper case matches what GuidFromBytes prints, so a GUID given as text and the same one given
  // as bytes are stored identically.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  out = std::move(upper);
  return std::nullopt;
}

// Text and numbers are refused here, not converted, so only Bytes get through to a binary column.
std::optional<SqlError> ToBinary(const Value& in, const ColumnType& type, const ValueTarget& target, Value& out) {
  const auto* bytes = std::get_if<Bytes>(&in);
  if (!bytes) {
    const char* from = std::holds_alternative<std::string>(in) ? "varchar" : "int";
    return errors::ImplicitConversion(from, TypeName(type.type));
  }
  Bytes value = *bytes;
  if (type.length > 0) {
    // Unlike blanks in ToText, trailing zero bytes get no leniency: any value over the length is
    // an error.
    if (value.size() > static_cast<size_t>(type.length))
      return errors::Truncated(target.qualifiedTable, target.column, "");
    // Zero bytes are added on the right, so 0x0102 in binary(4) becomes 0x01020000.
    if (type.type == SqlType::Binary) value.resize(static_cast<size_t>(type.length), 0);
  }
  out = std::move(value);
  return std::nullopt;
}

// Stored values are canonical already; telling so by shape saves parsing every value read.
bool IsCanonicalDateTime(const std::string& text, const ColumnType& type) {
  // Length of the fractional part including its dot. A datetime has three digits, so its text is
  // 19 + 4 = 23 characters long; datetime2(7) gives 27 and datetime2(0) gives 19 with no dot. Only
  // the length and a few separators are compared, not the digits.
  size_t fraction = 0;
  switch (type.type) {
    case SqlType::Date: return text.size() == 10 && text[4] == '-' && text[7] == '-';
    case SqlType::SmallDateTime: return text.size() == 19 && text[4] == '-' && text[10] == ' ' && text[16] == ':';
    case SqlType::DateTime: fraction = 4; break;
    case SqlType::DateTime2: fraction = type.precision > 0 ? static_cast<size_t>(type.precision) + 1 : 0; break;
    // Time and datetimeoffset have no shortcut and go through the full parse on each read.
    default: return false;
  }
  return text.size() == 19 + fraction && text[4] == '-' && text[10] == ' ' && text[16] == ':' &&
         (fraction == 0 || text[19] == '.');
}

}  // namespace

// UTF-8 continuation bytes have the top bits 10; counting every other byte counts the characters.
size_t CharacterCount(std::string_view utf8) {
  size_t count = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// Lead bytes from 0xF0 start characters beyond the BMP, which UTF-16 writes as a surrogate pair.
// These widths have to agree with those in CutToLimit, or ToText would compare one measure and cut
// by another.
size_t Utf16UnitCount(std::string_view utf8) {
  size_t count = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) count += c >= 0xF0 ? 2 : 1;
  return count;
}

// Every character outside ASCII counts as two bytes whatever its UTF-8 length, so a Chinese
// character of three UTF-8 bytes takes two places in a varchar.
size_t CodePageByteCount(std::string_view utf8) {
  size_t count = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) count += c < 0x80 ? 1 : 2;
  return count;
}

// NULL passes through for any type, and whether the column allows it is not checked here. The
// binary types have no test of their own: they are what remains after all the others, so a new
// SqlType without a branch would be treated as binary.
std::optional<SqlError> CoerceForStorage(const Value& in, const ColumnType& type, const ValueTarget& target,
                                         Value& out) {
  if (std::holds_alternative<std::monostate>(in)) {
    out = std::monostate{};
    return std::nullopt;
  }
  if (IsIntegerType(type.type)) return ToInteger(in, type, out);
  if (IsExactNumericType(type.type)) return ToExactNumeric(in, type, out);
  if (type.type == SqlType::Float || type.type == SqlType::Real) return ToFloat(in, type, out);
  if (IsTextType(type.type)) return ToText(in, type, target, out);
  if (IsDateTimeType(type.type)) return ToDateTime(in, type, out);
  if (type.type == SqlType::UniqueIdentifier) return ToGuid(in, out);
  return ToBinary(in, type, target, out);
}

// A stored value that cannot be converted is returned unchanged, so callers may still meet a value
// whose kind differs from the declared type. Lengths are not enforced and text is not padded, as
// that belongs to CoerceForStorage.
Value ToCanonical(const Value& stored, const ColumnType& type) {
  if (std::holds_alternative<std::monostate>(stored)) return stored;
  if (IsIntegerType(type.type)) {
    if (const auto* d = std::get_if<double>(&stored)) return static_cast<int64_t>(*d);
    if (const auto* s = std::get_if<std::string>(&stored)) {
      if (auto value = ParseInteger(*s)) return *value;
      // More lenient than ToInteger: text such as '12.5' in an integer column reads as 12 instead
      // of failing.
      if (auto value = ParseDecimalText(*s)) return static_cast<int64_t>(*value);
    }
    return stored;
  }
  if (IsExactNumericType(type.type)) {
    if (auto canonical = CanonicalDecimal(stored, type.scale)) return *canonical;
    return stored;
  }
  if (type.type == SqlType::Float || type.type == SqlType::Real) {
    if (const auto* i = std::get_if<int64_t>(&stored)) return static_cast<double>(*i);
    if (const auto* s = std::get_if<std::string>(&stored))
      if (auto value = ParseDecimalText(*s)) return *value;
    return stored;
  }
  if (IsTextType(type.type)) {
    if (std::holds_alternative<std::string>(stored)) return stored;
    if (const auto* bytes = std::get_if<Bytes>(&stored)) return std::string(bytes->begin(), bytes->end());
    return NumberText(stored);
  }
  if (IsDateTimeType(type.type)) {
    if (const auto* s = std::get_if<std::string>(&stored); s && IsCanonicalDateTime(*s, type)) return stored;
    Value out;
    // The converter returns an error or nothing, so the negation means success. On failure the
    // error is dropped and the stored value is returned as it was.
    if (!ToDateTime(stored, type, out)) return out;
    return stored;
  }
  if (type.type == SqlType::UniqueIdentifier) {
    Value out;
    if (!ToGuid(stored, out)) return out;
    return stored;
  }
  if (const auto* s = std::get_if<std::string>(&stored)) return Bytes(s->begin(), s->end());
  return stored;
}

// Bytes print as 0x followed by two upper-case hex digits each, so an empty value gives just "0x".
// Text is returned as it is, without escaping.
std::string ValueForMessage(const Value& value) {
  if (std::holds_alternative<std::monostate>(value)) return "<NULL>";
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  if (const auto* bytes = std::get_if<Bytes>(&value)) {
    std::string out = "0x";
    char buffer[3];
    for (uint8_t b : *bytes) {
      std::snprintf(buffer, sizeof buffer, "%02X", b);
      out += buffer;
    }
    return out;
  }
  return NumberText(value);
}

}  // namespace emu
