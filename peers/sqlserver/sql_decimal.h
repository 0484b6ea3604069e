#pragma once
// Exact decimals inside the engine: decimal, numeric, money and smallmoney values are computed on
// scaled 128-bit integers, never on doubles, which keep only about 15 significant digits.
#include <sqlite3.h>

#include <optional>
#include <string>

#include "engine.h"

namespace emu {

// The type SQL Server gives `left op right` (op one of + - * / %), or nothing when it is not
// arithmetic on two numbers (text, dates, binary).
std::optional<ColumnType> ArithmeticResultType(const ColumnType& left, char op, const ColumnType& right);

// How an exact value travels inside SQLite: as a double where one holds its digits exactly (up
// to 15 significant digits), so that SQLite compares and orders it as a number; else as its
// canonical text in a BLOB, which numeric column affinity leaves untouched.
Value StoredDecimal(const std::string& canonical);

// A value (stored form, number or text) as canonical text rounded to `scale`; nothing when it is
// not a number or needs more than 38 digits.
std::optional<std::string> CanonicalDecimal(const Value& value, int scale);

// Registers on the connection:
//   emu_decimal(op, left, right, type): `left op right` exactly, as the canonical text of `type`
//     (an EncodeType), with 8115 on overflow and 8134 on a zero divisor;
//   emu_integer(value, type): the value when it fits the integer `type`, else 8115;
//   emu_decimal_sum(value): SUM of exact values, exactly;
//   emu_decimal_text(value, scale): the canonical text (what CAST to a text type shows);
//   emu_decimal_key(value): a BLOB that sorts as the number does, for ORDER BY;
//   emu_decimal_compare(left, right): -1, 0 or 1, exactly, for comparisons.
void RegisterDecimalFunctions(sqlite3* db);

}  // namespace emu
