/*
 * Converts engine values into the bytes of TDS rows and describes their column types. WireTypeOf
 * comes first: it looks at the whole result set and settles a type that the protocol can carry.
 * That one ColumnType must then go to both WriteTypeInfo and AppendValue, since field widths are
 * derived from it on each side. Values are converted by way of integer, double, decimal, temporal
 * or text helpers, whatever form the engine holds them in. A value that does not fit its type
 * raises ValueConversionError, and earlier values may then already be in the buffer.
 */
#include "tds_value_encoder.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "tds_decimal.h"
#include "tds_temporal.h"
#include "tds_text_codec.h"
#include "tds_type_codes.h"

namespace emu {

namespace {

using namespace tds_type;

constexpr int kLargestShortChars = 4000;  // nvarchar(n) above this is nvarchar(max)
constexpr int kLargestShortBytes = 8000;  // likewise for varchar and varbinary

bool IsNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }

// Names for error messages; types without a case of their own are reported as varchar.
const char* TypeName(SqlType t) {
  switch (t) {
    case SqlType::Bit: return "bit";
    case SqlType::TinyInt: return "tinyint";
    case SqlType::SmallInt: return "smallint";
    case SqlType::Int: return "int";
    case SqlType::BigInt: return "bigint";
    case SqlType::Real: return "real";
    case SqlType::Float: return "float";
    case SqlType::Decimal: return "decimal";
    case SqlType::Numeric: return "numeric";
    case SqlType::Money: return "money";
    case SqlType::SmallMoney: return "smallmoney";
    case SqlType::UniqueIdentifier: return "uniqueidentifier";
    default: return "varchar";
  }
}

// The SQL conversion errors raised here share state 1 and severity 16; callers supply the number
// and text.
[[noreturn]] void Fail(int number, std::string message) {
  throw ValueConversionError(SqlError{.number = number, .state = 1, .severity = 16, .message = std::move(message)});
}

[[noreturn]] void FailOverflow(SqlType t) {
  Fail(8115, std::string("Arithmetic overflow error converting expression to data type ") + TypeName(t) + ".");
}

std::string Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// Gives a common text form for conversions that start from text. Binary values are copied byte for
// byte, so they also pass through unchanged as payload, and NULL becomes an empty string.
std::string TextOf(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v)) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, *d);
    return std::string(buf, r.ptr);
  }
  if (auto* b = std::get_if<Bytes>(&v)) return std::string(b->begin(), b->end());
  return {};
}

// Reads a value as a 64-bit integer; the caller still has to check the range of a narrower target.
// Doubles lose their fraction towards zero, so 3.9 gives 3 and -3.9 gives -3. Text has to be an
// integer in full: "12abc" and an empty string fail with 245.
int64_t IntegerOf(const Value& v, SqlType target) {
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) {
    // Casting a double outside the int64 range is undefined, and 9.2e18 lies just below 2^63
    // (about 9.223e18).
    if (!std::isfinite(*d) || std::fabs(*d) >= 9.2e18) FailOverflow(target);
    return static_cast<int64_t>(*d);
  }
  std::string text = Trimmed(TextOf(v));
  int64_t out = 0;
  // from_chars accepts a minus but not a plus, so a leading plus is stepped over.
  const char* begin = text.data() + (text.starts_with('+') ? 1 : 0);
  auto r = std::from_chars(begin, text.data() + text.size(), out);
  // Tested first, so that a well-formed but too large number reports overflow instead of a failed
  // conversion.
  if (r.ec == std::errc::result_out_of_range) FailOverflow(target);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || text.empty()) {
    Fail(245, "Conversion failed when converting the varchar value '" + TextOf(v) + "' to data type " +
                  TypeName(target) + ".");
  }
  return out;
}

// Like IntegerOf, text must be numeric to its last character. Text beyond the double range fails
// with 8114 as well, not as an overflow.
double DoubleOf(const Value& v) {
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  std::string text = Trimmed(TextOf(v));
  double out = 0;
  auto r = std::from_chars(text.data() + (text.starts_with('+') ? 1 : 0), text.data() + text.size(), out);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || text.empty()) {
    Fail(8114, "Error converting data type varchar to float.");
  }
  return out;
}

// The scale is a parameter of its own because the money types use a fixed 4 instead of the
// column's scale.
ScaledDecimal DecimalOf(const Value& v, const ColumnType& t, int scale) {
  std::string text;
  if (auto* d = std::get_if<double>(&v)) {
    // Fixed notation writes out all the places of the number; 400 bytes hold the largest double
    // with its 309 digits and the smallest with over 320 decimals.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, *d, std::chars_format::fixed);
    if (r.ec != std::errc() || !std::isfinite(*d)) FailOverflow(t.type);
    text.assign(buf, r.ptr);
  } else {
    text = TextOf(v);
  }
  auto parsed = ParseDecimal(text, scale);
  if (!parsed) {
    // A second parse at scale 0 tells the two failures apart: text that is a number but does not
    // fit reports overflow, other text reports a failed conversion. Values that were not text
    // count as numeric.
    bool numeric = ParseDecimal(text, 0) || !std::holds_alternative<std::string>(v);
    if (numeric) FailOverflow(t.type);
    Fail(8114, std::string("Error converting data type varchar to ") + TypeName(t.type) + ".");
  }
  return *parsed;
}

Temporal TemporalOf(const Value& v) {
  auto t = ParseTemporal(TextOf(v));
  if (!t) Fail(241, "Conversion failed when converting date and/or time from character string.");
  return *t;
}

// One sign byte plus a magnitude of 4, 8, 12 or 16 bytes. The limits follow from the digits that
// fit: 9 digits stay below 2^32, 19 below 2^64, 28 below 2^96 and 38 below 2^128.
int DecimalBytes(int precision) {
  if (precision <= 9) return 5;
  if (precision <= 19) return 9;
  if (precision <= 28) return 13;
  return 17;
}

// Smallest size that holds a day's count of units: 8,640,000 at scale 2 fits 3 bytes, 864,000,000
// at scale 4 fits 4, and 864,000,000,000 at scale 7 needs 5.
int TimeBytes(int scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

int IntegerBytes(SqlType t) {
  switch (t) {
    case SqlType::TinyInt: return 1;
    case SqlType::SmallInt: return 2;
    case SqlType::Int: return 4;
    default: return 8;
  }
}

// Writes the low bytes first. Negative numbers cast to uint64_t work too, since the low bytes of
// two's complement are the narrower form: -2 in 2 bytes is FE FF.
void Append(std::string& out, uint64_t v, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool IsTextType(SqlType t) {
  return t == SqlType::Char || t == SqlType::VarChar || t == SqlType::Text;
}
bool IsUnicodeType(SqlType t) {
  return t == SqlType::NChar || t == SqlType::NVarChar || t == SqlType::NText;
}

// The bytes a character or binary value takes on the wire.
std::string PayloadOf(const ColumnType& t, const Value& v) {
  if (IsUnicodeType(t.type)) return Utf8ToUtf16Le(TextOf(v));
  if (IsTextType(t.type)) return Utf8ToCodePage(TextOf(v), CodePageOf(kServerCollation));
  return TextOf(v);
}

// Length in the declared unit (characters, or bytes for binary), cheaply bounded first.
int LengthInDeclaredUnits(const ColumnType& t, const Value& v, int declared) {
  // NULL does not widen a column. For short text the result below is the UTF-8 byte count, an
  // upper bound; that is enough because the caller only acts on results above the declared length.
  if (IsNull(v)) return 0;
  std::string text = TextOf(v);
  // UTF-8 is never shorter than the code page or UTF-16 form, so short texts need no conversion.
  if (static_cast<int>(text.size()) <= declared) return static_cast<int>(text.size());
  std::string payload = PayloadOf(t, v);
  // Counts UTF-16 units, so a character outside the basic plane counts as two.
  return static_cast<int>(IsUnicodeType(t.type) ? payload.size() / 2 : payload.size());
}

// Cuts ticks down to units of 10^-scale seconds without rounding. At scale 3, 12:00:00.1234567 is
// 432,001,234,567 ticks; divided by 10^4 that gives 43,200,123, written in 4 bytes.
void EncodeTime(std::string& out, int64_t ticks, int scale) {
  int64_t divisor = 1;
  for (int i = scale; i < 7; ++i) divisor *= 10;
  Append(out, static_cast<uint64_t>(ticks / divisor), static_cast<size_t>(TimeBytes(scale)));
}

// Three bytes are enough: 9999-12-31 is day 3,652,058, below 2^24.
void EncodeDate(std::string& out, int64_t days) { Append(out, static_cast<uint64_t>(days), 3); }

// Pads fixed-length types to their declared size, then writes one of three layouts: text pointer
// with a 4-byte length, PLP chunks for (max) types, or a 2-byte length. The payload must already
// be in wire encoding, as padding and lengths count its bytes.
void EncodeVariableLength(std::string& out, const ColumnType& t, std::string payload) {
  if (t.type == SqlType::Char || t.type == SqlType::Binary) {
    if (static_cast<int>(payload.size()) < t.length) payload.append(static_cast<size_t>(t.length) - payload.size(), t.type == SqlType::Char ? ' ' : '\0');
  } else if (t.type == SqlType::NChar) {
    while (static_cast<int>(payload.size()) < 2 * t.length) payload.append(" \0", 2);
  }
  if (t.type == SqlType::Text || t.type == SqlType::NText || t.type == SqlType::Image) {
    out += static_cast<char>(16);
    out.append(16, '\xEE');  // text pointer: opaque to clients
    out.append(8, '\0');     // timestamp
    Append(out, payload.size(), 4);
  } else if (t.length == -1) {
    // PLP form: 8-byte total, one chunk with its 4-byte length, then a zero length as terminator.
    // Five bytes of payload take 8 + 4 + 5 + 4 = 21 bytes.
    Append(out, payload.size(), 8);
    // An empty value writes no chunk length, since a zero here would already be the terminator and
    // the one below would be read as the next column.
    if (!payload.empty()) Append(out, payload.size(), 4);
    out += payload;
    Append(out, 0, 4);
    return;
  } else {
    Append(out, payload.size(), 2);
  }
  out += payload;
}

void EncodeNull(std::string& out, const ColumnType& t) {
  switch (t.type) {
    case SqlType::Char: case SqlType::VarChar: case SqlType::NChar: case SqlType::NVarChar:
    case SqlType::Binary: case SqlType::VarBinary:
      // NULL needs a marker of its own here, because length 0 is a valid empty string.
      if (t.length == -1) Append(out, kPlpNull, 8);
      else Append(out, 0xFFFF, 2);
      return;
    default:
      out += '\0';  // every other type here has a one-byte length, and 0 means NULL
  }
}

// Accepts the 36-character dashed form, with or without braces and in either letter case.
void EncodeGuid(std::string& out, const Value& v) {
  std::string text = Trimmed(TextOf(v));
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  std::string hex;
  for (size_t i = 0; i < text.size(); ++i) {
    // Dashes must stand at exactly these four positions and hex digits elsewhere. The first
    // mismatch empties hex and ends the loop, so the length test after it fails.
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (text[i] == '-') || (!dash && !std::isxdigit(static_cast<unsigned char>(text[i])))) hex.clear(), i = text.size();
    else if (!dash) hex += text[i];
  }
  if (text.size() != 36 || hex.size() != 32) Fail(8169, "Conversion failed when converting from a character string to uniqueidentifier.");
  uint8_t raw[16];
  for (int i = 0; i < 16; ++i) raw[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  // The first three groups travel little-endian.
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  // The text 00112233-4455-6677-8899-AABBCCDDEEFF goes out as 33 22 11 00 55 44 77 66 and then 88
  // to FF in order.
  out += static_cast<char>(16);
  for (int i : kOrder) out += static_cast<char>(raw[i]);
}

// Writes one value as its length prefix and data, in the layout that WriteTypeInfo announced for
// the same type. NULL is handled first because the helpers below would take it for empty text.
void EncodeValue(std::string& out, const ColumnType& t, const Value& v) {
  if (IsNull(v)) return EncodeNull(out, t);
  switch (t.type) {
    case SqlType::Bit:
      out += '\x01';
      out += static_cast<char>(IntegerOf(v, t.type) != 0 ? 1 : 0);
      return;
    case SqlType::TinyInt: case SqlType::SmallInt: case SqlType::Int: case SqlType::BigInt: {
      int64_t i = IntegerOf(v, t.type);
      int bytes = IntegerBytes(t.type);
      // tinyint is unsigned and the others are signed. For smallint the shift is 15, which gives
      // -32768 to 32767. bigint skips the test, as IntegerOf already limits it and a shift by 63
      // would overflow.
      bool fits = t.type == SqlType::TinyInt ? (i >= 0 && i <= 255)
                  : bytes == 8             ? true
                                           : (i >= -(int64_t{1} << (8 * bytes - 1)) && i < (int64_t{1} << (8 * bytes - 1)));
      if (!fits) FailOverflow(t.type);
      out += static_cast<char>(bytes);
      Append(out, static_cast<uint64_t>(i), static_cast<size_t>(bytes));
      return;
    }
    case SqlType::Real: {
      float f = static_cast<float>(DoubleOf(v));
      uint32_t bits;
      // memcpy takes the IEEE bits without breaking aliasing rules.
      std::memcpy(&bits, &f, 4);
      out += '\x04';
      Append(out, bits, 4);
      return;
    }
    case SqlType::Float: {
      double d = DoubleOf(v);
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      out += '\x08';
      Append(out, bits, 8);
      return;
    }
    case SqlType::Decimal: case SqlType::Numeric: {
      ScaledDecimal d = DecimalOf(v, t, t.scale);
      // The magnitude is the number times 10^scale, so the precision bounds it directly. For
      // decimal(5,2) the limit is 100,000: 999.99 is 99,999 and fits, 1000.00 is 100,000 and
      // overflows.
      unsigned __int128 limit = 1;
      for (int i = 0; i < t.precision; ++i) limit *= 10;
      if (d.magnitude >= limit) FailOverflow(t.type);
      int bytes = DecimalBytes(t.precision);
      out += static_cast<char>(bytes);
      // The sign byte is 1 for zero and positive numbers, 0 for negative ones.
      out += static_cast<char>(d.negative ? 0 : 1);
      // One byte of the announced length is the sign, so the magnitude gets bytes - 1, lowest
      // first.
      for (int i = 0; i < bytes - 1; ++i) out += static_cast<char>(static_cast<uint8_t>(d.magnitude >> (8 * i)));
      return;
    }
    case SqlType::Money: case SqlType::SmallMoney: {
      // Money is an integer count of ten-thousandths: 12.34 becomes 123,400.
      ScaledDecimal d = DecimalOf(v, t, 4);
      bool small = t.type == SqlType::SmallMoney;
      using Magnitude = unsigned __int128;
      Magnitude limit = Magnitude{1} << (small ? 31 : 63);
      // Two's complement reaches one further on the negative side, so a magnitude equal to the
      // limit is allowed only for negative amounts.
      if (d.magnitude > limit - (d.negative ? 0 : 1)) FailOverflow(t.type);
      // A magnitude of 2^63 does not fit int64_t; taking 1 off before the cast and again after
      // negating reaches the minimum without overflow.
      int64_t scaled = d.negative ? -static_cast<int64_t>(d.magnitude - 1) - 1 : static_cast<int64_t>(d.magnitude);
      if (small) {
        out += '\x04';
        Append(out, static_cast<uint32_t>(static_cast<int32_t>(scaled)), 4);
      } else {
        out += '\x08';
        // The high half goes first, each half little-endian: 1.00 is 10,000 or 0x2710 and is sent
        // as 00 00 00 00 10 27 00 00.
        Append(out, static_cast<uint64_t>(scaled) >> 32, 4);
        Append(out, static_cast<uint64_t>(scaled) & 0xFFFFFFFF, 4);
      }
      return;
    }
    case SqlType::Date: {
      Temporal d = TemporalOf(v);
      out += '\x03';
      EncodeDate(out, d.days);
      return;
    }
    case SqlType::Time: {
      Temporal d = TemporalOf(v);
      // For the time types, precision holds the number of fraction digits; scale is not used.
      out += static_cast<char>(TimeBytes(t.precision));
      EncodeTime(out, d.ticks, t.precision);
      return;
    }
    case SqlType::DateTime2: {
      Temporal d = TemporalOf(v);
      // The extra 3 bytes are the date, which follows the time.
      out += static_cast<char>(TimeBytes(t.precision) + 3);
      EncodeTime(out, d.ticks, t.precision);
      EncodeDate(out, d.days);
      return;
    }
    case SqlType::DateTimeOffset: {
      Temporal d = TemporalOf(v);
      // The wire carries UTC and the offset.
      int64_t utc = d.days * kTicksPerDay + d.ticks - int64_t{d.offsetMinutes} * 60 * kTicksPerSecond;
      // The extra 5 bytes are 3 for the date and 2 for the offset in minutes.
      out += static_cast<char>(TimeBytes(t.precision) + 5);
      // Time and date are both taken from the shifted count because the shift can cross midnight:
      // 00:30 at +08:00 is 16:30 UTC on the day before.
      EncodeTime(out, utc % kTicksPerDay, t.precision);
      EncodeDate(out, utc / kTicksPerDay);
      Append(out, static_cast<uint16_t>(static_cast<int16_t>(d.offsetMinutes)), 2);
      return;
    }
    case SqlType::DateTime: {
      Temporal d = TemporalOf(v);
      // Signed, so dates before 1900 give negative day numbers.
      int64_t days = d.days - kDaysTo1900;
      // 1/300 s units, rounded as SQL Server rounds (to .000, .003, .007).
      int64_t units = (d.ticks * 300 + kTicksPerSecond / 2) / kTicksPerSecond;
      // Rounding can reach a full day: 23:59:59.999 rounds to 25,920,000 units, which becomes 0
      // units of the next day.
      if (units >= 300LL * 86'400) units -= 300LL * 86'400, ++days;
      out += '\x08';
      Append(out, static_cast<uint32_t>(static_cast<int32_t>(days)), 4);
      Append(out, static_cast<uint64_t>(units), 4);
      return;
    }
    case SqlType::SmallDateTime: {
      Temporal d = TemporalOf(v);
      int64_t days = d.days - kDaysTo1900;
      int64_t minutes = (d.ticks + 30 * kTicksPerSecond - 1) / (60 * kTicksPerSecond);
      if (minutes >= 1440) minutes -= 1440, ++days;
      // Days are an unsigned 16-bit count from 1900-01-01, ending at 2079-06-06. The test comes
      // after the carry above, which can itself push the day past the end.
      if (days < 0 || days > 0xFFFF) Fail(242, "The conversion of a varchar data type to a smalldatetime data type resulted in an out-of-range value.");
      out += '\x04';
      Append(out, static_cast<uint64_t>(days), 2);
      Append(out, static_cast<uint64_t>(minutes), 2);
      return;
    }
    case SqlType::UniqueIdentifier:
      return EncodeGuid(out, v);
    default:
      return EncodeVariableLength(out, t, PayloadOf(t, v));
  }
}

// Announces the same collation that PayloadOf takes its code page from, so clients decode the
// bytes with the right one.
void WriteCollation(TdsMessageWriter& out) {
  for (uint8_t b : kServerCollation) out.U8(b);
}

}  // namespace

// Adjusts the declared type to what can be sent and to what the rows contain. An nvarchar(10)
// column holding a 25-unit text is announced with length 25, and one holding 5000 units as
// nvarchar(max). It has to see the complete rows, because the type goes out ahead of them.
ColumnType WireTypeOf(const ResultSet& resultSet, size_t column) {
  ColumnType t = resultSet.columns[column].type;
  switch (t.type) {
    case SqlType::Decimal: case SqlType::Numeric:
      // A missing precision becomes 18 and a larger one than 38 is cut to 38. This also keeps the
      // power of ten in EncodeValue within 128 bits.
      if (t.precision <= 0 || t.precision > 38) t.precision = t.precision <= 0 ? 18 : 38;
      // Clamped after the precision, which is its upper bound.
      t.scale = std::clamp(t.scale, 0, t.precision);
      return t;
    case SqlType::Time: case SqlType::DateTime2: case SqlType::DateTimeOffset:
      t.precision = std::clamp(t.precision, 0, 7);
      return t;
    case SqlType::Char: case SqlType::VarChar: case SqlType::NChar: case SqlType::NVarChar:
    case SqlType::Binary: case SqlType::VarBinary: {
      if (t.length == -1) return t;
      // A length of 0 is announced as 1.
      int needed = std::max(t.length, 1);
      for (const auto& row : resultSet.rows) {
        // The running maximum serves as the bound, so values that cannot widen the column further
        // skip the conversion.
        if (column < row.size()) needed = std::max(needed, LengthInDeclaredUnits(t, row[column], needed));
      }
      int largest = IsUnicodeType(t.type) ? kLargestShortChars : kLargestShortBytes;
      if (needed > largest) {
        // The (max) form exists for the varying types only, so char, nchar and binary change to
        // their varying counterparts, which also ends their padding.
        t.type = IsUnicodeType(t.type) ? SqlType::NVarChar : IsTextType(t.type) ? SqlType::VarChar : SqlType::VarBinary;
        t.length = -1;
      } else {
        t.length = needed;
      }
      return t;
    }
    default:
      return t;
  }
}

// Writes the type byte and whatever size, precision or collation fields belong to it. Scalar types
// use the nullable codes with an explicit length, which lets the same description cover NULLs.
void WriteTypeInfo(TdsMessageWriter& out, const ColumnType& t) {
  // Tests t.length rather than units, because the N types pass 2 * t.length, which is -2 for a
  // (max) column.
  auto shortLength = [&](int units) { out.U16(t.length == -1 ? kPlpMarker : static_cast<uint16_t>(units)); };
  switch (t.type) {
    case SqlType::Bit: out.U8(kBitN); out.U8(1); return;
    case SqlType::TinyInt: case SqlType::SmallInt: case SqlType::Int: case SqlType::BigInt:
      out.U8(kIntN); out.U8(static_cast<uint8_t>(IntegerBytes(t.type))); return;
    case SqlType::Real: out.U8(kFloatN); out.U8(4); return;
    case SqlType::Float: out.U8(kFloatN); out.U8(8); return;
    case SqlType::Decimal: case SqlType::Numeric:
      out.U8(t.type == SqlType::Decimal ? kDecimalN : kNumericN);
      // This is the largest value size including the sign byte, and it matches the length that
      // EncodeValue writes before each value.
      out.U8(static_cast<uint8_t>(DecimalBytes(t.precision)));
      out.U8(static_cast<uint8_t>(t.precision));
      out.U8(static_cast<uint8_t>(t.scale));
      return;
    case SqlType::Money: out.U8(kMoneyN); out.U8(8); return;
    case SqlType::SmallMoney: out.U8(kMoneyN); out.U8(4); return;
    // A date has a fixed 3-byte size, so no length or scale follows the code.
    case SqlType::Date: out.U8(kDateN); return;
    case SqlType::Time: out.U8(kTimeN); out.U8(static_cast<uint8_t>(t.precision)); return;
    case SqlType::DateTime2: out.U8(kDateTime2N); out.U8(static_cast<uint8_t>(t.precision)); return;
    case SqlType::DateTimeOffset: out.U8(kDateTimeOffsetN); out.U8(static_cast<uint8_t>(t.precision)); return;
    case SqlType::DateTime: out.U8(kDateTimeN); out.U8(8); return;
    case SqlType::SmallDateTime: out.U8(kDateTimeN); out.U8(4); return;
    case SqlType::UniqueIdentifier: out.U8(kGuid); out.U8(16); return;
    case SqlType::Char: out.U8(kBigChar); shortLength(t.length); WriteCollation(out); return;
    case SqlType::VarChar: out.U8(kBigVarChar); shortLength(t.length); WriteCollation(out); return;
    // The N types announce bytes, not characters: 4000 units become 8000.
    case SqlType::NChar: out.U8(kNChar); shortLength(2 * t.length); WriteCollation(out); return;
    case SqlType::NVarChar: out.U8(kNVarChar); shortLength(2 * t.length); WriteCollation(out); return;
    case SqlType::Binary: out.U8(kBigBinary); shortLength(t.length); return;
    case SqlType::VarBinary: out.U8(kBigVarBinary); shortLength(t.length); return;
    case SqlType::Text: case SqlType::NText: case SqlType::Image:
      out.U8(t.type == SqlType::Text ? kText : t.type == SqlType::NText ? kNText : kImage);
      // NText holds 2-byte units, so its largest length is the even number below 0x7FFFFFFF.
      out.U32(t.type == SqlType::NText ? 0x7FFFFFFE : 0x7FFFFFFF);
      if (t.type != SqlType::Image) WriteCollation(out);
      out.U8(0);  // no table name parts
      return;
  }
}

// Appends to out without clearing it, so a caller can build a whole row in one buffer. The type
// should come from WireTypeOf, which brings precision and length into the ranges the encoder
// relies on.
void AppendValue(std::string& out, const ColumnType& type, const Value& value) { EncodeValue(out, type, value); }

}  // namespace emu
