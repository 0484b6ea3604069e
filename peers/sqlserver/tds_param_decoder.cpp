/*
 * Decodes one RPC parameter from the wire: name, status, type description, then value.
 * ReadTypeInfo fills a TypeInfo that steers the later steps: ReadValueBytes uses it to find where
 * the value ends, DecodeValue to interpret those bytes, and ColumnTypeOf to name the engine type.
 * The order is fixed, because the value's framing cannot be known before its type has been read.
 * Integers and bits become int64_t, floats become double, binary data becomes Bytes, and the
 * remaining types become text.
 */
#include "tds_param_decoder.h"

#include <cstdio>
#include <cstring>

#include "sql_type.h"
#include "tds_decimal.h"
#include "tds_temporal.h"
#include "tds_text_codec.h"
#include "tds_type_codes.h"

namespace emu {

namespace {

using namespace tds_type;

// What the wire says about a type before its value. maxLength counts bytes, also for UTF-16 types;
// scale serves both decimals and fractional seconds; plp means that the value arrives in chunks.
struct TypeInfo {
  uint8_t code = 0;
  uint32_t maxLength = 0;
  uint8_t precision = 0;
  uint8_t scale = 0;
  TdsCollation collation{};
  bool plp = false;
};

// Of the types with a two-byte maximum length, these are followed by a collation; the binary ones
// are not.
bool IsShortLengthText(uint8_t code) { return code == kBigVarChar || code == kBigChar || code == kNVarChar || code == kNChar; }

TdsCollation ReadCollation(TdsByteReader& r) {
  TdsCollation c;
  for (auto& b : c) b = r.U8();
  return c;
}

TypeInfo ReadTypeInfo(TdsByteReader& r) {
  TypeInfo t;
  t.code = r.U8();
  switch (t.code) {
    // Nothing follows the type code here. kDateN is among them although its value still carries a
    // length byte, which ReadValueBytes takes in its default branch.
    case kNull: case kInt1: case kBit: case kInt2: case kInt4: case kInt8: case kDateTime4:
    case kFloat4: case kFloat8: case kMoney: case kMoney4: case kDateTime: case kDateN:
      return t;
    case kGuid: case kIntN: case kBitN: case kFloatN: case kMoneyN: case kDateTimeN:
    case kChar: case kVarChar: case kBinary: case kVarBinary:
      t.maxLength = r.U8();
      return t;
    case kDecimal: case kNumeric: case kDecimalN: case kNumericN:
      t.maxLength = r.U8();
      t.precision = r.U8();
      t.scale = r.U8();
      // A magnitude of 38 digits still fits the 128 bits that DecodeValue collects it in.
      if (t.precision > 38 || t.scale > t.precision) throw TdsProtocolError("bad decimal precision");
      return t;
    case kTimeN: case kDateTime2N: case kDateTimeOffsetN:
      t.scale = r.U8();
      // TimeTicks scales up to seven digits, so a larger scale would pass through it as if it were
      // 7.
      if (t.scale > 7) throw TdsProtocolError("bad fractional-second scale");
      return t;
    case kBigVarChar: case kBigChar: case kNVarChar: case kNChar:
    case kBigVarBinary: case kBigBinary:
      t.maxLength = r.U16();
      t.plp = t.maxLength == kPlpMarker;
      if (IsShortLengthText(t.code)) t.collation = ReadCollation(r);
      return t;
    case kText: case kNText:
      t.maxLength = r.U32();
      t.collation = ReadCollation(r);
      return t;
    case kImage:
      t.maxLength = r.U32();
      return t;
    case kXml:
      // The schema names are skipped, not stored. Their lengths count UTF-16 characters, hence the
      // doubling, and the third has a two-byte length where the first two have one byte.
      if (r.U8() != 0) {  // schema: database, owner, collection names
        r.Skip(2 * r.U8());
        r.Skip(2 * r.U8());
        r.Skip(2 * r.U16());
      }
      t.plp = true;
      return t;
    default: {
      char what[64];
      std::snprintf(what, sizeof what, "parameter data type 0x%02X is not supported", t.code);
      throw TdsProtocolError(what);
    }
  }
}

// Must be called with a fixed-length code only, since any unlisted code also gets 8.
size_t FixedLength(uint8_t code) {
  switch (code) {
    case kInt1: case kBit: return 1;
    case kInt2: return 2;
    case kInt4: case kDateTime4: case kFloat4: case kMoney4: return 4;
    default: return 8;  // kInt8, kFloat8, kMoney, kDateTime
  }
}

// The value bytes, or nothing for NULL.
std::optional<std::string> ReadValueBytes(TdsByteReader& r, const TypeInfo& t) {
  if (t.code == kNull) return std::nullopt;
  if (t.plp) {
    // The total is used just to recognise NULL; the data ends at a chunk of length zero. Chunks of
    // 3 and 2 bytes, then 0, give five bytes, and an immediate 0 gives an empty value, which is
    // not NULL.
    uint64_t total = r.U64();
    if (total == kPlpNull) return std::nullopt;
    std::string data;
    for (;;) {
      uint32_t chunk = r.U32();
      if (chunk == 0) return data;
      data.append(r.Bytes(chunk));
    }
  }
  switch (t.code) {
    case kInt1: case kBit: case kInt2: case kInt4: case kInt8: case kDateTime4:
    case kFloat4: case kFloat8: case kMoney: case kMoney4: case kDateTime:
      return std::string(r.Bytes(FixedLength(t.code)));
    case kBigVarChar: case kBigChar: case kNVarChar: case kNChar: case kBigVarBinary: case kBigBinary: {
      uint16_t n = r.U16();
      // NULL needs its own marker here because length 0 is a valid empty value. The types in the
      // default branch have no empty value, so there 0 can mean NULL.
      if (n == 0xFFFF) return std::nullopt;
      return std::string(r.Bytes(n));
    }
    case kText: case kNText: case kImage: {
      uint32_t n = r.U32();
      if (n == 0xFFFFFFFF) return std::nullopt;
      return std::string(r.Bytes(n));
    }
    case kChar: case kVarChar: case kBinary: case kVarBinary: {
      uint8_t n = r.U8();
      if (n == 0xFF) return std::nullopt;
      return std::string(r.Bytes(n));
    }
    default: {  // one-byte length, 0 = NULL
      uint8_t n = r.U8();
      if (n == 0) return std::nullopt;
      return std::string(r.Bytes(n));
    }
  }
}

// Walks from the last byte down, so bytes 34 12 (hex) give 0x1234. The caller must make sure that
// the range lies inside b and that n is at most 8.
uint64_t LittleEndian(std::string_view b, size_t from, size_t n) {
  uint64_t v = 0;
  for (size_t i = from + n; i-- > from;) v = (v << 8) | static_cast<uint8_t>(b[i]);
  return v;
}

// Expects 1 to 8 bytes. Bytes FE FF (hex) read as 0xFFFE; bit 15 is set, so the upper 48 bits are
// filled and the result is -2. Eight bytes need no filling, and a shift by 64 would be undefined.
int64_t SignedLittleEndian(std::string_view b) {
  uint64_t v = LittleEndian(b, 0, b.size());
  size_t bits = 8 * b.size();
  if (bits < 64 && (v >> (bits - 1)) & 1) v |= ~uint64_t{0} << bits;
  return static_cast<int64_t>(v);
}

void ExpectLength(std::string_view b, std::initializer_list<size_t> allowed) {
  for (size_t n : allowed) {
    if (b.size() == n) return;
  }
  throw TdsProtocolError("parameter value has a wrong length");
}

// Brings a count of 10^-scale seconds to ticks of 100 ns. At scale 3, noon is 43,200,000 and is
// multiplied by 10 four times to 432,000,000,000. The range check follows the scaling because the
// limit is in ticks.
int64_t TimeTicks(std::string_view b, int scale) {
  int64_t ticks = static_cast<int64_t>(LittleEndian(b, 0, b.size()));
  for (int i = scale; i < 7; ++i) ticks *= 10;
  if (ticks >= kTicksPerDay) throw TdsProtocolError("time of day out of range");
  return ticks;
}

// The bytes needed for a full day at that scale: 8,640,000 units at scale 2 fit three bytes,
// 864,000,000 at scale 4 fit four, and scale 7 needs five.
size_t TimeLength(int scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

// The first three groups are little-endian on the wire and the rest are in order: bytes 00 to 0F
// (hex) give 03020100-0504-0706-0809-0A0B0C0D0E0F. The caller checks that there are 16 bytes.
std::string GuidText(std::string_view b) {
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string out;
  char hex[3];
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    std::snprintf(hex, sizeof hex, "%02X", static_cast<uint8_t>(b[kOrder[i]]));
    out += hex;
  }
  return out;
}

// Called for non-NULL values only. Fixed-length codes arrive with exactly the bytes FixedLength
// names, so the integer cases need no length check; types whose length came from the client are
// checked where the layout depends on it.
Value DecodeValue(const TypeInfo& t, std::string_view b) {
  switch (t.code) {
    // One-byte integers are unsigned, so FF (hex) is 255 and not -1; kIntN makes the same
    // exception.
    case kInt1: return static_cast<int64_t>(static_cast<uint8_t>(b[0]));
    case kBit: case kBitN: ExpectLength(b, {1}); return static_cast<int64_t>(b[0] != 0);
    case kInt2: case kInt4: case kInt8: return SignedLittleEndian(b);
    case kIntN:
      ExpectLength(b, {1, 2, 4, 8});
      return b.size() == 1 ? static_cast<int64_t>(static_cast<uint8_t>(b[0])) : SignedLittleEndian(b);
    case kFloat4: case kFloat8: case kFloatN: {
      ExpectLength(b, {4, 8});
      if (b.size() == 4) {
        float f;
        std::memcpy(&f, b.data(), 4);
        return static_cast<double>(f);
      }
      double d;
      std::memcpy(&d, b.data(), 8);
      return d;
    }
    case kMoney: case kMoney4: case kMoneyN: {
      ExpectLength(b, {4, 8});
      // The eight-byte form sends its high half first, each half little-endian. Bytes 00 00 00 00
      // 10 27 00 00 (hex) give 10000, which is 1.0000 with four decimals.
      int64_t scaled = b.size() == 4 ? SignedLittleEndian(b)
                                     : static_cast<int64_t>((LittleEndian(b, 0, 4) << 32) | LittleEndian(b, 4, 4));
      // Adding 1 before negating keeps the smallest int64_t from overflowing: -5 becomes 4, then
      // 5.
      ScaledDecimal d{scaled < 0, scaled < 0 ? static_cast<unsigned __int128>(-(scaled + 1)) + 1 : static_cast<unsigned __int128>(scaled)};
      return FormatDecimal(d, 4);
    }
    case kDecimal: case kNumeric: case kDecimalN: case kNumericN: {
      // Clients may send fewer magnitude bytes than the precision calls for.
      if (b.size() < 2 || b.size() > 17) throw TdsProtocolError("decimal value has a wrong length");
      // The first byte is the sign, 0 for negative; the magnitude follows, lowest byte first. At
      // scale 2, bytes 01 39 30 (hex) give 0x3039 = 12345, which is 123.45.
      ScaledDecimal d{b[0] == 0, 0};
      for (size_t i = b.size(); i-- > 1;) d.magnitude = (d.magnitude << 8) | static_cast<uint8_t>(b[i]);
      return FormatDecimal(d, t.scale);
    }
    case kDateTime4: case kDateTime: case kDateTimeN: {
      ExpectLength(b, {4, 8});
      // The length picks the layout: four bytes hold unsigned days and minutes, eight hold signed
      // days and 1/300 seconds.
      if (b.size() == 4) {
        int64_t days = static_cast<int64_t>(LittleEndian(b, 0, 2)) + kDaysTo1900;
        int64_t minutes = static_cast<int64_t>(LittleEndian(b, 2, 2));
        if (minutes >= 1440) throw TdsProtocolError("smalldatetime minutes out of range");
        return FormatDate(days) + " " + FormatTime(minutes * 60 * kTicksPerSecond, 0);
      }
      int64_t days = SignedLittleEndian(b.substr(0, 4)) + kDaysTo1900;
      int64_t units = static_cast<int64_t>(LittleEndian(b, 4, 4));
      if (units >= 300LL * 86'400 || days < 0) throw TdsProtocolError("datetime out of range");
      // Units 1, 2 and 3 give 3, 7 and 10 ms. The day's last unit, 25,919,999, gives 86,399,997
      // ms, so rounding cannot spill into the next day.
      int64_t ms = (units * 10 + 1) / 3;  // 1/300 s shown as SQL Server shows it: .000 .003 .007
      return FormatDate(days) + " " + FormatTime(ms * 10'000, 3);
    }
    case kDateN:
      ExpectLength(b, {3});
      // No kDaysTo1900 here: this day count already starts at year 1.
      return FormatDate(static_cast<int64_t>(LittleEndian(b, 0, 3)));
    case kTimeN:
      ExpectLength(b, {TimeLength(t.scale)});
      return FormatTime(TimeTicks(b, t.scale), t.scale);
    case kDateTime2N: {
      size_t n = TimeLength(t.scale);
      ExpectLength(b, {n + 3});
      // The time comes first on the wire and the three date bytes after it, eight bytes in all at
      // scale 7.
      return FormatDate(static_cast<int64_t>(LittleEndian(b, n, 3))) + " " + FormatTime(TimeTicks(b.substr(0, n), t.scale), t.scale);
    }
    case kDateTimeOffsetN: {
      size_t n = TimeLength(t.scale);
      ExpectLength(b, {n + 5});
      int offset = static_cast<int16_t>(LittleEndian(b, n + 3, 2));
      // The wire holds UTC, and the offset in minutes is added to get local time. Date and time
      // are joined into one tick count so that a carry reaches the date: 23:30 with offset 60
      // becomes 00:30 the next day.
      int64_t local = static_cast<int64_t>(LittleEndian(b, n, 3)) * kTicksPerDay + TimeTicks(b.substr(0, n), t.scale) +
                      int64_t{offset} * 60 * kTicksPerSecond;
      // Must precede the division and remainder below, which round toward zero and would split a
      // negative count wrongly.
      if (local < 0) throw TdsProtocolError("datetimeoffset out of range");
      return FormatDate(local / kTicksPerDay) + " " + FormatTime(local % kTicksPerDay, t.scale) + " " + FormatOffset(offset);
    }
    case kGuid:
      ExpectLength(b, {16});
      return GuidText(b);
    case kNVarChar: case kNChar: case kNText: case kXml:
      return Utf16LeToUtf8(b);
    case kBigVarChar: case kBigChar: case kText: case kChar: case kVarChar:
      return CodePageToUtf8(b, CodePageOf(t.collation));
    default:
      return Bytes(b.begin(), b.end());
  }
}

// Works from the declared type alone, so a NULL parameter still gets its type. For the nullable
// families the declared width decides: kIntN with maxLength 2 is SmallInt.
ColumnType ColumnTypeOf(const TypeInfo& t) {
  ColumnType c;
  int shortLength = t.plp ? -1 : static_cast<int>(t.maxLength);
  switch (t.code) {
    case kInt1: c.type = SqlType::TinyInt; break;
    case kInt2: c.type = SqlType::SmallInt; break;
    case kInt4: c.type = SqlType::Int; break;
    case kInt8: c.type = SqlType::BigInt; break;
    case kIntN:
      c.type = t.maxLength == 1 ? SqlType::TinyInt : t.maxLength == 2 ? SqlType::SmallInt : t.maxLength == 4 ? SqlType::Int : SqlType::BigInt;
      break;
    case kBit: case kBitN: c.type = SqlType::Bit; break;
    case kFloat4: c.type = SqlType::Real; break;
    case kFloat8: c.type = SqlType::Float; break;
    case kFloatN: c.type = t.maxLength == 4 ? SqlType::Real : SqlType::Float; break;
    case kMoney4: c.type = SqlType::SmallMoney; break;
    case kMoney: c.type = SqlType::Money; break;
    case kMoneyN: c.type = t.maxLength == 4 ? SqlType::SmallMoney : SqlType::Money; break;
    case kDecimal: case kDecimalN: c.type = SqlType::Decimal; break;
    case kNumeric: case kNumericN: c.type = SqlType::Numeric; break;
    case kDateTime4: c.type = SqlType::SmallDateTime; break;
    case kDateTime: c.type = SqlType::DateTime; break;
    case kDateTimeN: c.type = t.maxLength == 4 ? SqlType::SmallDateTime : SqlType::DateTime; break;
    case kDateN: c.type = SqlType::Date; break;
    case kTimeN: c.type = SqlType::Time; break;
    case kDateTime2N: c.type = SqlType::DateTime2; break;
    case kDateTimeOffsetN: c.type = SqlType::DateTimeOffset; break;
    case kGuid: c.type = SqlType::UniqueIdentifier; break;
    // The wire counts bytes and the engine characters, so 12 becomes 6. The max marker -1 must
    // bypass the halving, which would turn it into 0.
    case kNVarChar: c.type = SqlType::NVarChar; c.length = t.plp ? -1 : shortLength / 2; break;
    case kNChar: c.type = SqlType::NChar; c.length = shortLength / 2; break;
    case kNText: case kXml: c.type = SqlType::NText; c.length = -1; break;
    case kBigVarChar: case kVarChar: c.type = SqlType::VarChar; c.length = shortLength; break;
    case kBigChar: case kChar: c.type = SqlType::Char; c.length = shortLength; break;
    case kText: c.type = SqlType::Text; c.length = -1; break;
    case kBigVarBinary: case kVarBinary: c.type = SqlType::VarBinary; c.length = shortLength; break;
    case kBigBinary: case kBinary: c.type = SqlType::Binary; c.length = shortLength; break;
    case kImage: c.type = SqlType::Image; c.length = -1; break;
    default: c.type = SqlType::NVarChar; c.length = -1; break;  // an untyped NULL
  }
  if (c.type == SqlType::Decimal || c.type == SqlType::Numeric) {
    c.precision = t.precision;
    c.scale = t.scale;
  } else if (c.type == SqlType::Time || c.type == SqlType::DateTime2 || c.type == SqlType::DateTimeOffset) {
    // The wire's scale goes into precision, matching what ParseTypeName does for these types.
    c.precision = t.scale;
  } else if (c.type == SqlType::Money || c.type == SqlType::SmallMoney) {
    c = WithDefaults(c);  // the four decimals the wire type implies
  }
  return c;
}

}  // namespace

// Leaves the reader just after the value, where the next parameter or a call separator starts. For
// NULL, value keeps its default while wireType is still set.
RpcParam ReadRpcParam(TdsByteReader& reader) {
  RpcParam p;
  uint8_t nameChars = reader.U8();
  if (nameChars > 0) p.name = Utf16LeToUtf8(reader.Utf16(nameChars));
  p.status = reader.U8();
  TypeInfo type = ReadTypeInfo(reader);
  p.wireType = ColumnTypeOf(type);
  if (auto bytes = ReadValueBytes(reader, type)) p.value = DecodeValue(type, *bytes);
  return p;
}

}  // namespace emu
