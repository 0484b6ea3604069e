/*
 * Carries out SQL Server's exact number arithmetic inside SQLite, through functions that SQL text
 * can call. ExactOf turns an operand into an integer with a scale, Compute works out the result at
 * the scale of the requested type, Fits checks the range, and ResultStored hands it back as a
 * double or as text in a BLOB. ArithmeticResultType holds the precision and scale rules for a pair
 * of operand types. Ordering and comparison share one byte key, so they agree. SUM keeps a running
 * total in SQLite's aggregate memory and checks the 38-digit limit at the end.
 */
#include "sql_decimal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "sql_error.h"
#include "sql_functions.h"
#include "sql_type.h"
#include "tds_decimal.h"

namespace emu {

namespace {

// 10^38 is the largest power of ten a signed 128-bit integer holds (its maximum is about 1.7 *
// 10^38), so any number of 38 digits fits in Exact::value.
constexpr int kMaxPrecision = 38;

// A number as digits times 10^-scale.
struct Exact {
  __int128 value = 0;
  int scale = 0;
};

// Exact up to exponent 38; a zero or negative exponent gives 1.
__int128 PowerOfTen(int exponent) {
  __int128 out = 1;
  for (int i = 0; i < exponent; ++i) out *= 10;
  return out;
}

// Multiplies by 10^exponent; false on overflow.
bool ScaleUp(__int128& value, int exponent) {
  // A zero or negative exponent leaves the value as it is. On failure the value already holds a
  // wrapped product, so callers must drop it.
  for (int i = 0; i < exponent; ++i)
    if (__builtin_mul_overflow(value, 10, &value)) return false;
  return true;
}

// Divides by 10^exponent, rounding half away from zero or cutting off.
__int128 ScaleDown(__int128 value, int exponent, bool round) {
  if (exponent <= 0) return value;
  __int128 divisor = PowerOfTen(exponent);
  __int128 quotient = value / divisor, remainder = value % divisor;
  // The remainder has the sign of the value, hence the absolute value here and the signed step:
  // -25 with exponent 1 gives quotient -2 and remainder -5, 5 * 2 reaches 10, and the result is
  // -3.
  if (round && (remainder < 0 ? -remainder : remainder) * 2 >= divisor) quotient += value < 0 ? -1 : 1;
  return quotient;
}

// The scale is the count of characters after the point, so trailing spaces have to go first or
// they would count as fraction digits. "12.50" becomes value 1250 with scale 2. Fractions longer
// than 38 digits are parsed at scale 38.
std::optional<Exact> ParseExact(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  size_t point = text.find('.');
  int scale = point == std::string_view::npos ? 0 : static_cast<int>(text.size() - point - 1);
  auto parsed = ParseDecimal(text, std::min(scale, kMaxPrecision));
  if (!parsed) return std::nullopt;
  auto magnitude = static_cast<__int128>(parsed->magnitude);
  return Exact{parsed->negative ? -magnitude : magnitude, std::min(scale, kMaxPrecision)};
}

// ScaledDecimal keeps sign and magnitude apart, so -1250 at scale 2 goes in as negative with
// magnitude 1250.
std::string Format(__int128 value, int scale) {
  ScaledDecimal out{value < 0, static_cast<unsigned __int128>(value < 0 ? -value : value)};
  return FormatDecimal(out, scale);
}

std::string DoubleText(double value) {
  // "%.0f" writes the largest double with 309 digits, which this buffer holds with room for the
  // sign and the terminator.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  // The decimal parser is given plain digits, not an exponent: 1e20 prints as "1e+20" first and is
  // written again as 100000000000000000000.
  if (std::string_view(buffer).find_first_of("eE") != std::string_view::npos)
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
  return buffer;
}

void ResultStored(sqlite3_context* ctx, const std::string& canonical) {
  Value stored = StoredDecimal(canonical);
  if (const auto* d = std::get_if<double>(&stored)) return sqlite3_result_double(ctx, *d);
  // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because the callers pass a
  // temporary string.
  sqlite3_result_blob(ctx, canonical.data(), static_cast<int>(canonical.size()), SQLITE_TRANSIENT);
}

// An operand as SQLite hands it over: canonical text, an integer, or a double (a literal such
// as 2.5 or a float column), which counts with the 15 digits a double holds.
std::optional<Exact> ExactOf(sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return Exact{sqlite3_value_int64(value), 0};
    case SQLITE_FLOAT: return ParseExact(DoubleText(sqlite3_value_double(value)));
    case SQLITE_BLOB:
      return ParseExact(std::string_view(static_cast<const char*>(sqlite3_value_blob(value)),
                                         static_cast<size_t>(sqlite3_value_bytes(value))));
    default:
      // This branch is meant for text. For an SQL NULL sqlite3_value_text returns a null pointer,
      // from which no string_view may be built, so callers must filter NULL out before calling
      // ExactOf.
      return ParseExact(reinterpret_cast<const char*>(sqlite3_value_text(value)));
  }
}

// Whether `value` at the type's scale lies in the type's range.
bool Fits(__int128 value, const ColumnType& type) {
  // The money types are bounded by the integer that stores them, not by a digit count. At scale 4
  // the upper limit of money is 922337203685477.5807.
  if (type.type == SqlType::Money) return value >= INT64_MIN && value <= INT64_MAX;
  if (type.type == SqlType::SmallMoney) return value >= INT32_MIN && value <= INT32_MAX;
  // The precision counts the digits on both sides of the point: decimal(5,2) has limit 100000, so
  // 99999 (999.99) fits and 100000 (1000.00) does not.
  __int128 limit = PowerOfTen(type.precision);
  return value < limit && value > -limit;
}

SqlError Overflow(const ColumnType& type) {
  bool money = type.type == SqlType::Money || type.type == SqlType::SmallMoney;
  return errors::ArithmeticOverflow(money ? TypeName(type.type) : "numeric");
}

// Leaves in `out` the result as an integer at the scale of `type`, or returns an error, after
// which `out` must not be used. Overflow here means that a 128-bit step overflowed; whether the
// result lies in the type's range is left to Fits. The operands are copies, so aligning them does
// not touch the caller's values.
std::optional<SqlError> Compute(char op, Exact left, Exact right, const ColumnType& type, __int128& out) {
  const int scale = type.scale;
  // Brings both operands to the larger of the two scales, so that their integers can be added or
  // divided directly: 1.5 and 0.25 become 150 and 25 at scale 2.
  auto aligned = [&]() {
    int common = std::max(left.scale, right.scale);
    bool ok = ScaleUp(left.value, common - left.scale) && ScaleUp(right.value, common - right.scale);
    left.scale = right.scale = common;
    return ok;
  };
  switch (op) {
    case '+': case '-': {
      if (!aligned()) return Overflow(type);
      __int128 sum;
      bool overflow = op == '+' ? __builtin_add_overflow(left.value, right.value, &sum)
                                : __builtin_sub_overflow(left.value, right.value, &sum);
      if (overflow) return Overflow(type);
      if (scale >= left.scale) {
        if (!ScaleUp(sum, scale - left.scale)) return Overflow(type);
        out = sum;
      } else {
        // The result type may have a smaller scale than the operands once its precision has been
        // capped. 175 at scale 2 then rounds to 18 at scale 1.
        out = ScaleDown(sum, left.scale - scale, true);
      }
      return std::nullopt;
    }
    case '*': {
      __int128 product;
      if (__builtin_mul_overflow(left.value, right.value, &product)) return Overflow(type);
      // The scales add up in a product: 1.5 * 0.25 is 15 * 25 = 375 at scale 3, which at a result
      // scale of 2 rounds to 38, or 0.38.
      int have = left.scale + right.scale;
      if (scale >= have) {
        if (!ScaleUp(product, scale - have)) return Overflow(type);
        out = product;
      } else {
        out = ScaleDown(product, have - scale, true);
      }
      return std::nullopt;
    }
    case '/': {
      if (right.value == 0) return errors::DivideByZero();
      // left / right = (L * 10^rs) / (R * 10^ls); SQL Server cuts the quotient off at its scale.
      __int128 numerator = left.value, denominator = right.value;
      if (!ScaleUp(numerator, right.scale) || !ScaleUp(denominator, left.scale)) return Overflow(type);
      __int128 quotient = numerator / denominator, remainder = numerator % denominator;
      // Long division, one decimal digit a turn, so the numerator need not be multiplied by
      // 10^scale up front, which could overflow. For 2 / 3 at scale 6 the quotient starts at 0
      // with remainder 2, each turn adds a 6, and the result is 666666, or 0.666666. With operands
      // of unlike sign the remainder division yields negative digits, so the quotient still moves
      // away from zero.
      for (int digit = 0; digit < scale; ++digit) {
        if (__builtin_mul_overflow(quotient, 10, &quotient) || __builtin_mul_overflow(remainder, 10, &remainder))
          return Overflow(type);
        quotient += remainder / denominator;
        remainder %= denominator;
      }
      out = quotient;
      return std::nullopt;
    }
    case '%': {
      if (right.value == 0) return errors::DivideByZero();
      if (!aligned()) return Overflow(type);
      // The remainder takes the sign of the dividend, as in C++: -7 % 3 is -1. 7.5 % 2 is computed
      // as 75 % 20 = 15 at scale 1, or 1.5.
      out = left.value % right.value;
      if (!ScaleUp(out, scale - left.scale)) return Overflow(type);
      return std::nullopt;
    }
    default:
      return errors::IncorrectSyntax(std::string(1, op));
  }
}

// A NULL operand gives NULL before anything else is looked at, so NULL / 0 is NULL and not a
// division error. It also keeps NULL away from ExactOf.
void Decimal(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  char op = static_cast<char>(sqlite3_value_text(argv[0])[0]);
  ColumnType type = DecodeType(reinterpret_cast<const char*>(sqlite3_value_text(argv[3])));
  auto left = ExactOf(argv[1]), right = ExactOf(argv[2]);
  if (!left || !right) return ResultFunctionError(ctx, errors::NumericConversionFailed("varchar", "numeric"));
  __int128 result = 0;
  if (auto error = Compute(op, *left, *right, type, result)) return ResultFunctionError(ctx, *error);
  // Compute can succeed with a value too large for the type, since 128 bits reach beyond 38
  // digits, so the range is tested before the result is formatted.
  if (!Fits(result, type)) return ResultFunctionError(ctx, Overflow(type));
  ResultStored(ctx, Format(result, type.scale));
}

void DecimalText(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  auto value = ExactOf(argv[0]);
  // What does not parse as a number is returned unchanged instead of raising an error.
  if (!value) return sqlite3_result_value(ctx, argv[0]);
  int scale = sqlite3_value_int(argv[1]);
  __int128 scaled = value->value;
  // A wider scale appends zeros, a narrower one rounds half away from zero: 2.5 at scale 4 becomes
  // 25000, and 2.345 at scale 2 becomes 235.
  if (scale >= value->scale) {
    if (!ScaleUp(scaled, scale - value->scale)) return ResultFunctionError(ctx, errors::ArithmeticOverflow("numeric"));
  } else {
    scaled = ScaleDown(scaled, value->scale - scale, true);
  }
  std::string text = Format(scaled, scale);
  sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Integer(sqlite3_context* ctx, int, sqlite3_value** argv) {
  ColumnType type = DecodeType(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])));
  // Only values that SQLite holds as integers are tested; NULL, doubles, text and BLOBs pass
  // through as they came. For types other than tinyint, smallint and int there is no narrower
  // limit to test.
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
    int64_t value = sqlite3_value_int64(argv[0]);
    bool fits = type.type == SqlType::TinyInt    ? value >= 0 && value <= 255
                : type.type == SqlType::SmallInt ? value >= INT16_MIN && value <= INT16_MAX
                : type.type == SqlType::Int      ? value >= INT32_MIN && value <= INT32_MAX
                                                 : true;
    if (!fits) return ResultFunctionError(ctx, errors::ArithmeticOverflow(TypeName(type.type)));
  }
  sqlite3_result_value(ctx, argv[0]);
}

// A key whose byte order is the numeric order, whatever form the value is held in: sign, then
// 40 integer digits and 38 fraction digits, nines' complement for negatives.
std::optional<std::string> OrderKey(sqlite3_value* value) {
  auto exact = ExactOf(value);
  if (!exact) return std::nullopt;
  bool negative = exact->value < 0;
  std::string digits = Format(negative ? -exact->value : exact->value, 0);
  // Pads so that at least one digit stands before the point: value 5 at scale 2 (0.05) has digits
  // "5", becomes "005", and splits into whole "0" and fraction "05".
  if (static_cast<int>(digits.size()) <= exact->scale) digits.insert(0, exact->scale + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - exact->scale), fraction = digits.substr(whole.size());
  std::string key = negative ? "0" : "1";
  // The fixed widths line up the decimal points, so 1.5 and 1.50 give the same key of 79
  // characters whatever their scales.
  key += std::string(40 - whole.size(), '0') + whole + fraction + std::string(kMaxPrecision - fraction.size(), '0');
  // Complementing reverses the order among negatives: the last whole digit of -5 becomes 4 and
  // that of -6 becomes 3, so -6 sorts first. The sign character stays as it is and puts negatives
  // before the rest.
  if (negative)
    for (size_t at = 1; at < key.size(); ++at) key[at] = static_cast<char>('9' - (key[at] - '0'));
  return key;
}

void DecimalKey(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  auto key = OrderKey(argv[0]);
  if (!key) return ResultFunctionError(ctx, errors::NumericConversionFailed("varchar", "numeric"));
  sqlite3_result_blob(ctx, key->data(), static_cast<int>(key->size()), SQLITE_TRANSIENT);
}

void DecimalCompare(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  // Comparing keys avoids scaling the operands to a common scale, which could overflow for a large
  // number next to a long fraction.
  auto left = OrderKey(argv[0]), right = OrderKey(argv[1]);
  if (!left || !right) return ResultFunctionError(ctx, errors::NumericConversionFailed("varchar", "numeric"));
  int order = left->compare(*right);
  sqlite3_result_int(ctx, order < 0 ? -1 : order > 0 ? 1 : 0);
}

// Lives in raw memory from SQLite without a constructor or destructor being run. Zero bytes must
// therefore mean an empty sum, and no field may own memory.
struct SumState {
  Exact total;
  bool seen = false;
  bool failed = false;
};

// SQLite hands out aggregate memory, zero-filled, aligned for 8 bytes only; the 128-bit total
// needs 16, so the state sits at the first suitably aligned place inside a larger block.
SumState* SumStateOf(sqlite3_context* ctx, bool create) {
  constexpr size_t kBlock = sizeof(SumState) + alignof(SumState);
  // A size of 0 asks for the existing block without creating one, so SumFinal gets null when no
  // row reached SumStep.
  void* block = sqlite3_aggregate_context(ctx, create ? static_cast<int>(kBlock) : 0);
  if (!block) return nullptr;
  size_t room = kBlock;
  return static_cast<SumState*>(std::align(alignof(SumState), sizeof(SumState), block, room));
}

void SumStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* state = SumStateOf(ctx, true);
  if (!state || state->failed || sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  auto value = ExactOf(argv[0]);
  int common = value ? std::max(state->total.scale, value->scale) : 0;
  bool ok = value && ScaleUp(state->total.value, common - state->total.scale) && ScaleUp(value->value, common - value->scale) &&
            !__builtin_add_overflow(state->total.value, value->value, &state->total.value);
  state->total.scale = common;
  state->seen = true;
  state->failed = !ok;
}

void SumFinal(sqlite3_context* ctx) {
  auto* state = SumStateOf(ctx, false);
  // NULL rows return before `seen` is set, so a group with no rows or only NULLs sums to NULL, not
  // 0.
  if (!state || !state->seen) return sqlite3_result_null(ctx);
  if (state->failed || state->total.value >= PowerOfTen(kMaxPrecision) || state->total.value <= -PowerOfTen(kMaxPrecision))
    return ResultFunctionError(ctx, errors::ArithmeticOverflow("numeric"));
  ResultStored(ctx, Format(state->total.value, state->total.scale));
}

}  // namespace

// Counts digits from the first nonzero one: "0.00120" has 3, less the trailing zero makes 2, so it
// becomes a double. "1234567890123456" has 16 and stays text. For "0.00" the count drops below
// zero, which still selects the double.
Value StoredDecimal(const std::string& canonical) {
  int significant = 0;
  bool leading = true;
  for (char c : canonical) {
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    ++significant;
  }
  // Trailing zeros of the fraction cost a double nothing.
  if (canonical.find('.') != std::string::npos)
    for (size_t at = canonical.size(); at > 0 && canonical[at - 1] == '0'; --at) --significant;
  if (significant <= 15) return std::strtod(canonical.c_str(), nullptr);
  return Bytes(canonical.begin(), canonical.end());
}

// A NULL value gives nothing, like text that does not parse. Bytes are read as the characters of a
// canonical number, the form StoredDecimal writes.
std::optional<std::string> CanonicalDecimal(const Value& value, int scale) {
  std::string text;
  if (const auto* i = std::get_if<int64_t>(&value)) text = std::to_string(*i);
  else if (const auto* d = std::get_if<double>(&value)) text = DoubleText(*d);
  else if (const auto* s = std::get_if<std::string>(&value)) text = *s;
  else if (const auto* b = std::get_if<Bytes>(&value)) text.assign(b->begin(), b->end());
  else return std::nullopt;
  auto parsed = ParseDecimal(text, scale);
  if (!parsed) return std::nullopt;
  return FormatDecimal(*parsed, scale);
}

// The tests run from the strongest kind of type to the weakest rule: float and real first, then
// integer pairs, then money, and last the precision arithmetic for decimal and numeric. Each step
// relies on the earlier ones having returned.
std::optional<ColumnType> ArithmeticResultType(const ColumnType& left, char op, const ColumnType& right) {
  auto isNumber = [](SqlType t) {
    return IsIntegerType(t) || IsExactNumericType(t) || t == SqlType::Float || t == SqlType::Real;
  };
  if (!isNumber(left.type) || !isNumber(right.type)) return std::nullopt;
  ColumnType out;
  out.nullable = true;
  if (left.type == SqlType::Float || right.type == SqlType::Float || left.type == SqlType::Real ||
      right.type == SqlType::Real) {
    out.type = left.type == SqlType::Real && right.type == SqlType::Real ? SqlType::Real : SqlType::Float;
    return WithDefaults(out);
  }
  auto integerRank = [](SqlType t) {
    switch (t) {
      case SqlType::TinyInt: return 1;
      case SqlType::SmallInt: return 2;
      case SqlType::Int: return 3;
      case SqlType::BigInt: return 4;
      default: return 0;  // bit
    }
  };
  // Two integers keep the wider type for every operator, division included. Two bits give int.
  if (IsIntegerType(left.type) && IsIntegerType(right.type)) {
    out.type = integerRank(left.type) >= integerRank(right.type) ? left.type : right.type;
    if (out.type == SqlType::Bit) out.type = SqlType::Int;
    return WithDefaults(out);
  }
  bool decimal = left.type == SqlType::Decimal || right.type == SqlType::Decimal;
  bool numeric = decimal || left.type == SqlType::Numeric || right.type == SqlType::Numeric;
  if (!numeric) {  // money with money or integers stays money
    out.type = left.type == SqlType::Money || right.type == SqlType::Money ? SqlType::Money : SqlType::SmallMoney;
    return WithDefaults(out);
  }
  auto asDecimal = [&](const ColumnType& t) -> std::pair<int, int> {
    switch (t.type) {
      case SqlType::Decimal: case SqlType::Numeric: return {t.precision, t.scale};
      case SqlType::Money: return {19, 4};
      case SqlType::SmallMoney: return {10, 4};
      case SqlType::TinyInt: return {3, 0};
      case SqlType::SmallInt: return {5, 0};
      case SqlType::BigInt: return {19, 0};
      case SqlType::Bit: return {1, 0};
      // Only int is left here, since float and real have already returned.
      default: return {10, 0};
    }
  };
  auto [p1, s1] = asDecimal(left);
  auto [p2, s2] = asDecimal(right);
  int precision = 0, scale = 0;
  switch (op) {
    case '+': case '-':
      scale = std::max(s1, s2);
      // Room for the longer whole part, the longer fraction and one carry digit: decimal(5,2) +
      // decimal(4,3) gives scale 3 and precision 3 + 3 + 1 = 7.
      precision = std::max(p1 - s1, p2 - s2) + scale + 1;
      break;
    case '*':
      precision = p1 + p2 + 1;
      scale = s1 + s2;
      break;
    case '/':
      // For decimal(10,2) / decimal(5,1) the scale is max(6, 2 + 5 + 1) = 8 and the precision 10 -
      // 2 + 1 + 8 = 17.
      scale = std::max(6, s1 + p2 + 1);
      precision = p1 - s1 + s2 + scale;
      break;
    default:  // %
      scale = std::max(s1, s2);
      precision = std::min(p1 - s1, p2 - s2) + scale;
      break;
  }
  // decimal(25,10) * decimal(15,10) asks for precision 41 and scale 20; the 3 digits too many come
  // off the scale, giving decimal(38,17). With precision 77 and scale 20 the scale stops at 6. A
  // scale already below 6 is kept.
  if (precision > kMaxPrecision) {
    // The integral part is kept; the scale gives way, though not below 6.
    scale = std::max(std::min(scale, 6), scale - (precision - kMaxPrecision));
    precision = kMaxPrecision;
  }
  out.type = decimal ? SqlType::Decimal : SqlType::Numeric;
  out.precision = std::max(precision, 1);
  out.scale = scale;
  return out;
}

// The fixed argument counts make SQLite reject other calls, so the functions read argv without
// checking its length. SQLITE_DETERMINISTIC holds because the results depend on the arguments
// alone; a function that read other state could not carry it.
void RegisterDecimalFunctions(sqlite3* db) {
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  sqlite3_create_function_v2(db, "emu_decimal", 4, kFlags, nullptr, Decimal, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "emu_integer", 2, kFlags, nullptr, Integer, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "emu_decimal_text", 2, kFlags, nullptr, DecimalText, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "emu_decimal_key", 1, kFlags, nullptr, DecimalKey, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "emu_decimal_compare", 2, kFlags, nullptr, DecimalCompare, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "emu_decimal_sum", 1, kFlags, nullptr, nullptr, SumStep, SumFinal, nullptr);
}

}  // namespace emu
