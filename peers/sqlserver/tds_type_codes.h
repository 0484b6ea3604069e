/*
 * Names the type bytes that describe columns and parameters in the TDS stream. They fall into
 * groups by how a value's length travels: implied by the code, in one byte, in two bytes or in
 * four. The value encoder announces the nullable and two-byte forms even for columns that cannot
 * be NULL.
 */
#pragma once
// TYPE_INFO type bytes.
#include <cstdint>

namespace emu::tds_type {

// Fixed-length types: the code alone gives the size, so no length precedes the value.
inline constexpr uint8_t kNull = 0x1F;
inline constexpr uint8_t kInt1 = 0x30;
inline constexpr uint8_t kBit = 0x32;
inline constexpr uint8_t kInt2 = 0x34;
inline constexpr uint8_t kInt4 = 0x38;
inline constexpr uint8_t kDateTime4 = 0x3A;
inline constexpr uint8_t kFloat4 = 0x3B;
inline constexpr uint8_t kMoney = 0x3C;
inline constexpr uint8_t kDateTime = 0x3D;
inline constexpr uint8_t kFloat8 = 0x3E;
inline constexpr uint8_t kMoney4 = 0x7A;
inline constexpr uint8_t kInt8 = 0x7F;

// Values of this group are preceded by a one-byte length.
inline constexpr uint8_t kGuid = 0x24;
inline constexpr uint8_t kIntN = 0x26;
inline constexpr uint8_t kDecimal = 0x37;
inline constexpr uint8_t kNumeric = 0x3F;
inline constexpr uint8_t kBitN = 0x68;
inline constexpr uint8_t kDecimalN = 0x6A;
inline constexpr uint8_t kNumericN = 0x6C;
inline constexpr uint8_t kFloatN = 0x6D;
inline constexpr uint8_t kMoneyN = 0x6E;
inline constexpr uint8_t kDateTimeN = 0x6F;
inline constexpr uint8_t kDateN = 0x28;
inline constexpr uint8_t kTimeN = 0x29;
inline constexpr uint8_t kDateTime2N = 0x2A;
inline constexpr uint8_t kDateTimeOffsetN = 0x2B;
inline constexpr uint8_t kChar = 0x2F;
inline constexpr uint8_t kVarChar = 0x27;
inline constexpr uint8_t kBinary = 0x2D;
inline constexpr uint8_t kVarBinary = 0x25;

// The character and binary codes here announce a two-byte maximum length, unlike the older kChar,
// kVarChar, kBinary and kVarBinary above.
inline constexpr uint8_t kBigVarBinary = 0xA5;
inline constexpr uint8_t kBigVarChar = 0xA7;
inline constexpr uint8_t kBigBinary = 0xAD;
inline constexpr uint8_t kBigChar = 0xAF;
inline constexpr uint8_t kNVarChar = 0xE7;
inline constexpr uint8_t kNChar = 0xEF;
inline constexpr uint8_t kXml = 0xF1;
inline constexpr uint8_t kUdt = 0xF0;

// Long types with a four-byte maximum length.
inline constexpr uint8_t kText = 0x23;
inline constexpr uint8_t kImage = 0x22;
inline constexpr uint8_t kNText = 0x63;
inline constexpr uint8_t kVariant = 0x62;

// A 2-byte maximum length of 0xFFFF announces a (max) type sent in PLP chunks.
inline constexpr uint16_t kPlpMarker = 0xFFFF;
// Stands in the 8-byte total length of a PLP value, which keeps NULL apart from an empty value of
// length 0.
inline constexpr uint64_t kPlpNull = 0xFFFFFFFFFFFFFFFFull;
// Announces a value whose total is not known in advance; its chunks run until one of length 0.
inline constexpr uint64_t kPlpUnknownLength = 0xFFFFFFFFFFFFFFFEull;

}  // namespace emu::tds_type
