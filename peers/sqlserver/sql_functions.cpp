/*
 * Supplies the SQL functions and collations that give SQLite the behaviour of T-SQL: conversions,
 * date arithmetic, string functions, identity values, LIKE and session globals. RegisterFunctions
 * attaches them to a connection, most of them with a FunctionContext through which they read
 * session state and leave behind coerced values, the identity and a change tracking flag. SQLite
 * keeps only the pointer, so the context has to outlive the registrations. Dates travel as text
 * that is parsed, changed and formatted again. Errors are packed into SQLite's error text by
 * ResultFunctionError and unpacked by DecodeFunctionError once the statement has failed.
 */
#include "sql_functions.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "sql_chinese_order.h"
#include "sql_date_style.h"
#include "sql_datetime.h"
#include "sql_decimal.h"
#include "sql_error.h"
#include "sql_token.h"
#include "sql_type.h"
#include "sql_catalog.h"
#include "sql_value.h"

namespace emu {

namespace {

// Marks an error text as one written by ResultFunctionError; DecodeFunctionError looks for the
// same prefix, so the two must agree.
constexpr std::string_view kErrorMarker = "EMU|";

// Decodes one UTF-8 code point at `i`, advancing it.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  unsigned char c = s[i];
  uint32_t cp;
  size_t length;
  if (c < 0x80) { cp = c; length = 1; }
  else if (c < 0xE0) { cp = c & 0x1F; length = 2; }
  else if (c < 0xF0) { cp = c & 0x0F; length = 3; }
  else { cp = c & 0x07; length = 4; }
  // Each following byte adds six bits: E4 B8 AD starts as 4, then gives 0x138, then 0x4E2D. A
  // sequence cut off by the end of the text yields what its bytes hold, but `i` still moves by the
  // full length, so loops must test `i < size`, not equality.
  for (size_t k = 1; k < length && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += length;
  return cp;
}

// Simple case folding for the scripts a shop's data uses: Latin, Greek, Cyrillic; CJK has no case.
uint32_t Fold(uint32_t cp) {
  // Folding goes to upper case. Most ranges lie 32 above their capitals, so 'a' (97) becomes 'A'
  // (65).
  if (cp >= 'a' && cp <= 'z') return cp - 32;
  // 0xF7 is the division sign, which sits among the letters but has no capital.
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 32;
  // 0x3C2 is the final sigma; 32 below it there is no letter.
  if (cp >= 0x3B1 && cp <= 0x3C9 && cp != 0x3C2) return cp - 32;
  if (cp >= 0x430 && cp <= 0x44F) return cp - 32;
  if (cp >= 0x450 && cp <= 0x45F) return cp - 80;
  if (cp >= 0xFF41 && cp <= 0xFF5A) return cp - 32;  // full-width latin
  return cp;
}

std::string_view TrimTrailingBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Date and time columns compare by the moment they name, whatever form a literal or a
// parameter gives it ('20240105', '2024-01-05 00:00:00.0000000').
int DateTimeCompare(void*, int lengthA, const void* a, int lengthB, const void* b) {
  // SQLite passes a collation byte lengths and does not promise a terminating zero, so the views
  // are built from pointer and length.
  std::string_view left(static_cast<const char*>(a), static_cast<size_t>(lengthA));
  std::string_view right(static_cast<const char*>(b), static_cast<size_t>(lengthB));
  if (left == right) return 0;
  // Reduces a date to 100-nanosecond ticks since 1900. The offset is subtracted, so 10:00 at
  // +02:00 and 08:00 without an offset are the same moment.
  auto moment = [](const DateTimeParts& p) {
    int64_t seconds = DaysSince1900(p.year, p.month, p.day) * 86400 + p.hour * 3600LL + p.minute * 60LL + p.second -
                      p.offsetMinutes.value_or(0) * 60LL;
    return seconds * 10'000'000 + p.ticks;
  };
  auto x = ParseDateTime(left), y = ParseDateTime(right);
  // When either side is not a date, plain byte order decides, so the collation still gives an
  // answer.
  if (!x || !y) return left < right ? -1 : 1;
  int64_t mx = moment(*x), my = moment(*y);
  return mx < my ? -1 : mx > my ? 1 : 0;
}

int CollationCompare(void*, int lengthA, const void* a, int lengthB, const void* b) {
  return CompareNoCase(std::string_view(static_cast<const char*>(a), static_cast<size_t>(lengthA)),
                       std::string_view(static_cast<const char*>(b), static_cast<size_t>(lengthB)));
}

Value ArgValue(sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return sqlite3_value_int64(value);
    case SQLITE_FLOAT: return sqlite3_value_double(value);
    case SQLITE_TEXT:
      return std::string(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                         static_cast<size_t>(sqlite3_value_bytes(value)));
    case SQLITE_BLOB: {
      const auto* data = static_cast<const uint8_t*>(sqlite3_value_blob(value));
      return Bytes(data, data + sqlite3_value_bytes(value));
    }
    default: return std::monostate{};
  }
}

// Unlike ArgValue this turns numbers into text, and NULL into an empty string. A function that
// must tell NULL from '' checks the value's type before calling it.
std::string ArgText(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return text ? std::string(text, static_cast<size_t>(sqlite3_value_bytes(value))) : std::string();
}

// SQLITE_TRANSIENT makes SQLite copy the bytes; callers pass local values that are gone once the
// function returns.
void ResultValue(sqlite3_context* ctx, const Value& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) sqlite3_result_int64(ctx, *i);
  else if (const auto* d = std::get_if<double>(&value)) sqlite3_result_double(ctx, *d);
  else if (const auto* s = std::get_if<std::string>(&value))
    sqlite3_result_text(ctx, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
  else if (const auto* b = std::get_if<Bytes>(&value))
    sqlite3_result_blob(ctx, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
  else sqlite3_result_null(ctx);
}

// Valid only in functions registered with the context. LIKE, emu_left and emu_right get other user
// data.
FunctionContext* ContextOf(sqlite3_context* ctx) { return static_cast<FunctionContext*>(sqlite3_user_data(ctx)); }

// emu_coerce(value, type, table, column): the conversion of a value stored into a column.
void Coerce(sqlite3_context* ctx, int, sqlite3_value** argv) {
  ColumnType type = DecodeType(ArgText(argv[1]));
  std::string table = ArgText(argv[2]);
  std::string column = ArgText(argv[3]);
  Value out;
  if (auto error = CoerceForStorage(ArgValue(argv[0]), type, ValueTarget{table, column}, out)) {
    ResultFunctionError(ctx, *error);
    return;
  }
  // The converted value is noted under its column name for duplicate key messages. Every row
  // overwrites the one before, so after a failure the map shows the latest values coerced. A
  // failed conversion returns above and leaves the old entry.
  ContextOf(ctx)->lastValues[column] = out;
  ResultValue(ctx, out);
}

// emu_cast(value, type, fit): CAST and CONVERT. A text longer than the type is cut silently, as
// CAST does, unless it is the text of a number (fit "integer", "numeric", "money"): then an
// integer becomes '*' in a (var)char, and anything else fails with 8115.
void Cast(sqlite3_context* ctx, int, sqlite3_value** argv) {
  ColumnType type = DecodeType(ArgText(argv[1]));
  std::string fit = ArgText(argv[2]);
  Value in = ArgValue(argv[0]);
  // The declared length is kept out of the conversion, so that an overlong text comes back whole
  // and is judged by the rules of CAST below instead of those for storing into a column.
  if (IsTextType(type.type)) type.length = -1;
  Value out;
  if (auto error = CoerceForStorage(in, type, ValueTarget{}, out)) {
    ResultFunctionError(ctx, *error);
    return;
  }
  if (const auto* s = std::get_if<std::string>(&out); s && IsTextType(type.type)) {
    ColumnType declared = DecodeType(ArgText(argv[1]));
    // Converting 12345 with fit "integer" to varchar(3) gives '*', while nvarchar(3) fails with
    // 8115. The fit "cut" skips this branch and goes on to the shortening below.
    if (declared.length > 0 && CharacterCount(*s) > static_cast<size_t>(declared.length) && fit != "cut") {
      bool narrow = declared.type == SqlType::Char || declared.type == SqlType::VarChar;
      if (fit == "integer" && narrow) return sqlite3_result_text(ctx, "*", 1, SQLITE_STATIC);
      std::string from = fit == "integer" ? "expression" : fit;
      return ResultFunctionError(ctx, MakeError(8115, 16, 2,
                                                fmt::format("Arithmetic overflow error converting {} to data type {}.",
                                                            from, TypeName(declared.type))));
    }
    // Only a fit of "cut" gets here with a text that is too long. The loop moves by whole code
    // points, so a character of several bytes is never split: 'abcdef' as varchar(3) ends at byte
    // 3.
    if (declared.length > 0 && CharacterCount(*s) > static_cast<size_t>(declared.length)) {
      size_t i = 0, count = 0;
      while (i < s->size() && count < static_cast<size_t>(declared.length)) {
        NextCodePoint(*s, i);
        ++count;
      }
      // `s` points into `out`, but substr builds a separate string before the assignment replaces
      // the old one.
      out = s->substr(0, i);
    }
  }
  ResultValue(ctx, out);
}

// emu_date_style(value, style, type): a date or time as CONVERT writes it in `style` (0: the
// type's default style, 'Jan  5 2024 10:20AM' for datetime and smalldatetime).
void DateStyle(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // Anything that is not text, NULL included, passes through unchanged, as does text that is no
  // date.
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) return sqlite3_result_value(ctx, argv[0]);
  int style = sqlite3_value_int(argv[1]);
  ColumnType type = DecodeType(ArgText(argv[2]));
  std::string text = ArgText(argv[0]);
  auto parts = ParseDateTime(text);
  if (!parts) return sqlite3_result_value(ctx, argv[0]);
  auto styled = StyledDateTime(*parts, style, type);
  if (!styled)
    return ResultFunctionError(
        ctx, MakeError(281, 16, 1,
                       fmt::format("{} is not a valid style number when converting from {} to a character string.",
                                   style, TypeName(type.type))));
  // StyledDateTime has two ways of giving nothing: no value means the style is unknown and raises
  // 281, an empty string means the original text stands.
  if (styled->empty()) return sqlite3_result_value(ctx, argv[0]);
  sqlite3_result_text(ctx, styled->data(), static_cast<int>(styled->size()), SQLITE_TRANSIENT);
}

// emu_datetime_text(text): a literal read as a datetime keeps at most three fraction digits.
void DateTimeText(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::string text = ArgText(argv[0]);
  // The fraction is looked for only after the last colon, so the dots in a date such as
  // '05.01.2024' are not taken for one. '10:20:30.123' passes and '10:20:30.1234' fails; text
  // without a colon passes untouched.
  size_t colon = text.rfind(':');
  size_t point = colon == std::string::npos ? std::string::npos : text.find('.', colon);
  if (point != std::string::npos) {
    size_t digits = 0;
    while (point + 1 + digits < text.size() && std::isdigit(static_cast<unsigned char>(text[point + 1 + digits]))) ++digits;
    if (digits > 3) return ResultFunctionError(ctx, errors::DateConversionFailed());
  }
  sqlite3_result_value(ctx, argv[0]);
}

void GetDate(sqlite3_context* ctx, int, sqlite3_value**) {
  std::string now = FormatDateTime(Now(), DateTimeForm::DateTime, 3);
  sqlite3_result_text(ctx, now.data(), static_cast<int>(now.size()), SQLITE_TRANSIENT);
}

// Reads a date argument. An empty result means the caller must return at once: for bad text the
// error is already set, and for NULL nothing is set, which SQLite takes as a NULL result.
std::optional<DateTimeParts> DateArg(sqlite3_context* ctx, sqlite3_value* value) {
  if (sqlite3_value_type(value) == SQLITE_NULL) return std::nullopt;
  // Numbers are days since 1900-01-01 with the time as a fraction, so 1.5 is noon on 1900-01-02.
  if (sqlite3_value_type(value) == SQLITE_INTEGER || sqlite3_value_type(value) == SQLITE_FLOAT)
    return AddDays(FromDaysSince1900(0), sqlite3_value_double(value));
  auto parts = ParseDateTime(ArgText(value));
  if (!parts) ResultFunctionError(ctx, errors::DateConversionFailed());
  return parts;
}

void ResultDateTime(sqlite3_context* ctx, const DateTimeParts& parts) {
  std::string text = FormatDateTime(parts, DateTimeForm::DateTime, 3);
  sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

enum class DatePart { Year, Quarter, Month, DayOfYear, Day, Week, WeekDay, Hour, Minute, Second, Millisecond, Unknown };

// Names match in any case. "m" and "mm" are months, minutes are "mi" or "n". A name not in the
// table gives Unknown, which the callers report as a syntax error near that name.
DatePart DatePartOf(std::string_view name) {
  struct Entry { std::string_view name; DatePart part; };
  static const Entry kParts[] = {
      {"year", DatePart::Year}, {"yy", DatePart::Year}, {"yyyy", DatePart::Year},
      {"quarter", DatePart::Quarter}, {"qq", DatePart::Quarter}, {"q", DatePart::Quarter},
      {"month", DatePart::Month}, {"mm", DatePart::Month}, {"m", DatePart::Month},
      {"dayofyear", DatePart::DayOfYear}, {"dy", DatePart::DayOfYear}, {"y", DatePart::DayOfYear},
      {"day", DatePart::Day}, {"dd", DatePart::Day}, {"d", DatePart::Day},
      {"week", DatePart::Week}, {"wk", DatePart::Week}, {"ww", DatePart::Week},
      {"weekday", DatePart::WeekDay}, {"dw", DatePart::WeekDay},
      {"hour", DatePart::Hour}, {"hh", DatePart::Hour},
      {"minute", DatePart::Minute}, {"mi", DatePart::Minute}, {"n", DatePart::Minute},
      {"second", DatePart::Second}, {"ss", DatePart::Second}, {"s", DatePart::Second},
      {"millisecond", DatePart::Millisecond}, {"ms", DatePart::Millisecond},
  };
  for (const auto& entry : kParts)
    if (EqualsIgnoreCase(entry.name, name)) return entry.part;
  return DatePart::Unknown;
}

DateTimeParts AddMonths(DateTimeParts parts, int64_t months) {
  // Counts months from year 0 so that the year carries by division. 2024-01-31 plus one month is
  // 24289, which is year 2024 and remainder 1, February; the day is then cut from 31 to 29.
  int64_t total = parts.year * 12LL + (parts.month - 1) + months;
  parts.year = static_cast<int>(total / 12);
  parts.month = static_cast<int>(total % 12) + 1;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (parts.year % 4 == 0 && parts.year % 100 != 0) || parts.year % 400 == 0;
  int last = parts.month == 2 && leap ? 29 : kDays[parts.month - 1];
  if (parts.day > last) parts.day = last;
  return parts;
}

void DateAdd(sqlite3_context* ctx, int, sqlite3_value** argv) {
  DatePart part = DatePartOf(ArgText(argv[0]));
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  auto date = DateArg(ctx, argv[2]);
  // DateArg has set the error or left the result NULL, so there is nothing more to do here.
  if (!date) return;
  // Fractions are dropped toward zero: adding 1.9 months adds one.
  int64_t n = sqlite3_value_int64(argv[1]);
  switch (part) {
    case DatePart::Year: return ResultDateTime(ctx, AddMonths(*date, n * 12));
    case DatePart::Quarter: return ResultDateTime(ctx, AddMonths(*date, n * 3));
    case DatePart::Month: return ResultDateTime(ctx, AddMonths(*date, n));
    // AddDays takes days with a fraction, so units from weeks down to milliseconds are scaled to
    // days: 36 hours become 1.5.
    case DatePart::Week: return ResultDateTime(ctx, AddDays(*date, static_cast<double>(n) * 7));
    case DatePart::Hour: return ResultDateTime(ctx, AddDays(*date, static_cast<double>(n) / 24));
    case DatePart::Minute: return ResultDateTime(ctx, AddDays(*date, static_cast<double>(n) / 1440));
    case DatePart::Second: return ResultDateTime(ctx, AddDays(*date, static_cast<double>(n) / 86400));
    case DatePart::Millisecond: return ResultDateTime(ctx, AddDays(*date, static_cast<double>(n) / 86400000));
    case DatePart::Unknown: return ResultFunctionError(ctx, errors::IncorrectSyntax(ArgText(argv[0])));
    // Day, DayOfYear and WeekDay all add whole days.
    default: return ResultDateTime(ctx, AddDays(*date, static_cast<double>(n)));
  }
}

// Whole seconds since 1900-01-01; ticks and the offset are left out.
int64_t Seconds(const DateTimeParts& p) {
  return DaysSince1900(p.year, p.month, p.day) * 86400 + p.hour * 3600LL + p.minute * 60LL + p.second;
}

// Counts the boundaries crossed between two dates, not the time elapsed: from 2023-12-31 to
// 2024-01-01 is one year, one quarter, one month and one day. The result is negative when the
// second date is the earlier one.
void DateDiff(sqlite3_context* ctx, int, sqlite3_value** argv) {
  DatePart part = DatePartOf(ArgText(argv[0]));
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  auto a = DateArg(ctx, argv[1]);
  if (!a) return;
  auto b = DateArg(ctx, argv[2]);
  if (!b) return;
  int64_t days = DaysSince1900(b->year, b->month, b->day) - DaysSince1900(a->year, a->month, a->day);
  int64_t result;
  switch (part) {
    case DatePart::Year: result = b->year - a->year; break;
    // Quarters are numbered from year 0: December 2023 is 8095 and January 2024 is 8096, a
    // difference of 1.
    case DatePart::Quarter: result = (b->year * 4LL + (b->month - 1) / 3) - (a->year * 4LL + (a->month - 1) / 3); break;
    case DatePart::Month: result = (b->year * 12LL + b->month) - (a->year * 12LL + a->month); break;
    case DatePart::Week: {
      int64_t da = DaysSince1900(a->year, a->month, a->day), db = DaysSince1900(b->year, b->month, b->day);
      // 1900-01-01 was a Monday; weeks start on Sunday.
      auto weekOf = [](int64_t d) { return (d + 1 >= 0 ? (d + 1) / 7 : (d + 1 - 6) / 7); };
      result = weekOf(db) - weekOf(da);
      break;
    }
    // Each side is divided before subtracting, which is what counts boundaries: 10:59 to 11:01 is
    // one hour, though only two minutes pass.
    case DatePart::Hour: result = Seconds(*b) / 3600 - Seconds(*a) / 3600; break;
    case DatePart::Minute: result = Seconds(*b) / 60 - Seconds(*a) / 60; break;
    case DatePart::Second: result = Seconds(*b) - Seconds(*a); break;
    case DatePart::Millisecond:
      // A tick is 100 nanoseconds, so 10,000 of them make a millisecond.
      result = (Seconds(*b) - Seconds(*a)) * 1000 + (b->ticks / 10000 - a->ticks / 10000);
      break;
    case DatePart::Unknown: return ResultFunctionError(ctx, errors::IncorrectSyntax(ArgText(argv[0])));
    default: result = days;
  }
  sqlite3_result_int64(ctx, result);
}

void DatePartFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  DatePart part = DatePartOf(ArgText(argv[0]));
  auto date = DateArg(ctx, argv[1]);
  if (!date) return;
  int64_t result;
  switch (part) {
    case DatePart::Year: result = date->year; break;
    case DatePart::Quarter: result = (date->month - 1) / 3 + 1; break;
    case DatePart::Month: result = date->month; break;
    // The distance from 1 January plus one, so 1 January itself is day 1.
    case DatePart::DayOfYear: result = DaysSince1900(date->year, date->month, date->day) - DaysSince1900(date->year, 1, 1) + 1; break;
    // Sunday is 1 and Saturday is 7: 1900-01-01, day 0 and a Monday, gives 2, and the Sunday after
    // it, day 6, gives 7 % 7 + 1 = 1.
    case DatePart::WeekDay: result = (DaysSince1900(date->year, date->month, date->day) + 1) % 7 + 1; break;
    case DatePart::Hour: result = date->hour; break;
    case DatePart::Minute: result = date->minute; break;
    case DatePart::Second: result = date->second; break;
    case DatePart::Millisecond: result = date->ticks / 10000; break;
    case DatePart::Unknown: return ResultFunctionError(ctx, errors::IncorrectSyntax(ArgText(argv[0])));
    default: result = date->day;
  }
  sqlite3_result_int64(ctx, result);
}

void AddDaysFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  auto date = DateArg(ctx, argv[0]);
  if (!date) return;
  // The number of days may have a fraction: 0.5 adds twelve hours.
  ResultDateTime(ctx, AddDays(*date, sqlite3_value_double(argv[1])));
}

void Len(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // Trailing blanks are not counted, so 'ab  ' has length 2. The temporary string lives until the
  // end of this statement, which the trimmed view relies on.
  sqlite3_result_int64(ctx, static_cast<int64_t>(CharacterCount(TrimTrailingBlanks(ArgText(argv[0])))));
}

// The divisor of / and %, passed through unless it is zero.
void Divisor(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // The numeric type is asked for so that text which reads as a number is tested too: '0' raises
  // the error as 0 does. NULL is passed through, which makes the division NULL.
  int type = sqlite3_value_numeric_type(argv[0]);
  if ((type == SQLITE_INTEGER && sqlite3_value_int64(argv[0]) == 0) || (type == SQLITE_FLOAT && sqlite3_value_double(argv[0]) == 0))
    return ResultFunctionError(ctx, errors::DivideByZero());
  sqlite3_result_value(ctx, argv[0]);
}

// DATALENGTH: bytes as SQL Server stores the value; the second argument says how to count them.
void DataLength(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string_view kind(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])));
  // "N" counts two bytes for each UTF-16 unit, so 'ab' takes 4; "C" counts bytes in the code page.
  // Any other non-empty kind is itself the size, so '8' returns 8 whatever the value, and an empty
  // kind gives the bytes SQLite holds.
  if (kind == "N") return sqlite3_result_int64(ctx, static_cast<int64_t>(2 * Utf16UnitCount(ArgText(argv[0]))));
  if (kind == "C") return sqlite3_result_int64(ctx, static_cast<int64_t>(CodePageByteCount(ArgText(argv[0]))));
  if (!kind.empty()) return sqlite3_result_int64(ctx, sqlite3_value_int64(argv[1]));
  sqlite3_result_int64(ctx, sqlite3_value_bytes(argv[0]));
}

// LEFT and RIGHT count characters, not bytes.
void LeftRight(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  // Both functions share this body. emu_left is registered with a non-null marker and emu_right
  // with null; the marker is not a FunctionContext.
  bool left = sqlite3_user_data(ctx) != nullptr;
  std::string text = ArgText(argv[0]);
  // A negative count is treated as 0 and gives an empty string.
  int64_t n = std::max<int64_t>(0, sqlite3_value_int64(argv[1]));
  size_t total = CharacterCount(text);
  // RIGHT of 'hello' with 2 skips 5 - 2 = 3 characters and keeps 2. A count beyond the length
  // skips nothing, and for LEFT the loop below simply stops at the end of the text.
  size_t skip = left ? 0 : (static_cast<size_t>(n) >= total ? 0 : total - static_cast<size_t>(n));
  size_t keep = left ? static_cast<size_t>(n) : total - skip;
  size_t i = 0, count = 0, start = 0;
  while (i < text.size() && count < skip) { NextCodePoint(text, i); ++count; }
  start = i;
  count = 0;
  while (i < text.size() && count < keep) { NextCodePoint(text, i); ++count; }
  sqlite3_result_text(ctx, text.data() + start, static_cast<int>(i - start), SQLITE_TRANSIENT);
}

void NewId(sqlite3_context* ctx, int, sqlite3_value**) {
  // One generator for each thread, seeded once, so calls need no lock.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  uint64_t a = random(), b = random();
  // Laid out as a version 4 GUID: the third group starts with a fixed 4, and 0x8000 over 14 random
  // bits makes the fourth group start with 8, 9, A or B.
  std::string text = fmt::format("{:08X}-{:04X}-4{:03X}-{:04X}-{:012X}", a >> 32, (a >> 16) & 0xFFFF, a & 0xFFF,
                                 0x8000 | (b >> 48 & 0x3FFF), b & 0xFFFFFFFFFFFFULL);
  sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Called for its side effect: it raises the flag in the context, and its SQL value is NULL.
void ChangeTrackingTouch(sqlite3_context* ctx, int, sqlite3_value**) {
  ContextOf(ctx)->changeTrackingTouched = true;
  sqlite3_result_null(ctx);
}

// Temporary and other session tables use the session's own counters, and so does every table when
// the context has no shared ones.
IdentityCounters& CountersOf(FunctionContext& context, bool sessionTable) {
  return sessionTable || !context.sharedIdentities ? context.sessionIdentities : *context.sharedIdentities;
}

// Keeps NULL apart from 0, which sqlite3_value_int64 alone would not.
std::optional<int64_t> OptionalInt(sqlite3_value* value) {
  if (sqlite3_value_type(value) == SQLITE_NULL) return std::nullopt;
  return sqlite3_value_int64(value);
}

// emu_identity(column, seed, increment, value furthest along in the table, table id, session
// table): the next identity value of the table.
void Identity(sqlite3_context* ctx, int, sqlite3_value** argv) {
  FunctionContext& context = *ContextOf(ctx);
  std::string column = ArgText(argv[0]);
  int64_t seed = sqlite3_value_int64(argv[1]);
  int64_t increment = sqlite3_value_int64(argv[2]);
  IdentityCounters& counters = CountersOf(context, sqlite3_value_int(argv[5]) != 0);
  int64_t next = counters.Next(sqlite3_value_int64(argv[4]), OptionalInt(argv[3]), seed, increment);
  // Noted like a coerced value, so that a duplicate key message can show the identity; the line
  // below feeds emu_global('IDENTITY').
  context.lastValues[column] = next;
  context.identity = next;
  sqlite3_result_int64(ctx, next);
}

// The text as folded code points, so that LIKE compares characters, not bytes, and ignores case.
// Pattern, text and escape all pass through here, so an escape of 'x' still matches an 'x' in the
// pattern, both having become 'X'.
std::vector<uint32_t> CodePoints(std::string_view text) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < text.size();) out.push_back(Fold(NextCodePoint(text, i)));
  return out;
}

// T-SQL LIKE: % and _, [set], [^set] and ranges [a-f], an optional escape character; compares
// as the case-insensitive collation does.
bool LikeMatch(const std::vector<uint32_t>& p, size_t pi, const std::vector<uint32_t>& s, size_t si,
               std::optional<uint32_t> escape) {
  // Pattern and text advance together; only '%' makes the function call itself. Every other
  // mismatch ends the attempt at once.
  while (pi < p.size()) {
    uint32_t c = p[pi];
    // The character after the escape is compared literally: with '!' as escape, '10!%' matches
    // only '10%'. An escape at the very end of the pattern has nothing to protect and counts as an
    // ordinary character.
    if (escape && c == *escape && pi + 1 < p.size()) {
      if (si >= s.size() || s[si] != p[pi + 1]) return false;
      pi += 2;
      ++si;
      continue;
    }
    if (c == '%') {
      while (pi < p.size() && p[pi] == '%') ++pi;
      // A run of '%' means the same as one. At the end of the pattern it accepts whatever text is
      // left.
      if (pi == p.size()) return true;
      // Tries the rest of the pattern at each later position: for '%b' on 'aab' it fails at 0 and
      // 1 and matches at 2.
      for (size_t k = si; k <= s.size(); ++k)
        if (LikeMatch(p, pi, s, k, escape)) return true;
      return false;
    }
    if (si >= s.size()) return false;
    if (c == '_') {
      ++pi;
      ++si;
      continue;
    }
    if (c == '[') {
      size_t close = pi + 1;
      while (close < p.size() && p[close] != ']') ++close;
      // A '[' without a closing ']' falls through and is compared as a plain character.
      if (close < p.size()) {
        size_t k = pi + 1;
        bool negate = k < close && p[k] == '^';
        if (negate) ++k;
        bool matched = false;
        for (; k < close; ++k) {
          // A range needs a character on both sides of '-' inside the brackets, so in [a-] both
          // characters stand for themselves. The bounds are compared as folded code points.
          if (k + 2 < close && p[k + 1] == '-') {
            matched = matched || (s[si] >= p[k] && s[si] <= p[k + 2]);
            k += 2;
          } else {
            matched = matched || s[si] == p[k];
          }
        }
        // Rejects a miss in a plain set and a hit in a negated one: 'd' against [^abc] is
        // unmatched with `negate` set, so matching goes on.
        if (matched == negate) return false;
        pi = close + 1;
        ++si;
        continue;
      }
    }
    if (s[si] != c) return false;
    ++pi;
    ++si;
  }
  // The pattern has to cover the whole text, so 'ab' does not match 'abc'.
  return si == s.size();
}

// like(pattern, text [, escape]): SQLite's LIKE operator, overridden.
void Like(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  std::optional<uint32_t> escape;
  if (argc > 2) {
    auto codes = CodePoints(ArgText(argv[2]));
    // An empty escape string is treated as no escape at all.
    if (!codes.empty()) escape = codes[0];
  }
  // SQLite calls like(Y, X) for X LIKE Y, which is why the pattern is the first argument.
  sqlite3_result_int(ctx, LikeMatch(CodePoints(ArgText(argv[0])), 0, CodePoints(ArgText(argv[1])), 0, escape));
}

// Serves the session globals from the context. Names are matched exactly, in upper case and
// without the @@. IDENTITY is NULL until an identity value has been recorded, and so is any
// unknown name.
void Global(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const FunctionContext& context = *ContextOf(ctx);
  std::string name = ArgText(argv[0]);
  if (name == "TRANCOUNT") return sqlite3_result_int64(ctx, context.trancount);
  if (name == "ROWCOUNT") return sqlite3_result_int64(ctx, context.rowcount);
  if (name == "ERROR") return sqlite3_result_int64(ctx, context.lastError);
  if (name == "SPID") return sqlite3_result_int64(ctx, context.processId);
  if (name == "IDENTITY" && context.identity) return sqlite3_result_int64(ctx, *context.identity);
  sqlite3_result_null(ctx);
}

// emu_ident_current(table id, session table): the last identity value handed out, or NULL.
void IdentCurrent(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto current = CountersOf(*ContextOf(ctx), sqlite3_value_int(argv[1]) != 0).Current(sqlite3_value_int64(argv[0]));
  if (current) sqlite3_result_int64(ctx, *current);
  else sqlite3_result_null(ctx);
}

void DatabaseName(sqlite3_context* ctx, int, sqlite3_value**) {
  const std::string& name = ContextOf(ctx)->databaseName;
  sqlite3_result_text(ctx, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
}

// emu_object_name('[dbo].[T]') = 'T': the last part of a possibly qualified, bracketed name.
void ObjectName(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string text = ArgText(argv[0]);
  std::string current;
  bool bracket = false, quote = false;
  // A dot outside brackets and quotes ends a part and discards it, so only the last one survives.
  // Inside them a dot belongs to the name: '[dbo].[a.b]' gives 'a.b'.
  for (char c : text) {
    if (bracket) { if (c == ']') bracket = false; else current += c; continue; }
    if (quote) { if (c == '"') quote = false; else current += c; continue; }
    if (c == '[') bracket = true;
    else if (c == '"') quote = true;
    else if (c == '.') current.clear();
    else current += c;
  }
  while (!current.empty() && current.back() == ' ') current.pop_back();
  sqlite3_result_text(ctx, current.data(), static_cast<int>(current.size()), SQLITE_TRANSIENT);
}

// emu_type_info(declaration, what): the figures the system views show for a column type.
void TypeInfo(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto type = ParseDeclaredType(ArgText(argv[0]));
  std::string what = ArgText(argv[1]);
  if (!type) return sqlite3_result_null(ctx);
  if (what == "name") {
    std::string_view name = TypeName(type->type);
    return sqlite3_result_text(ctx, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  }
  if (what == "xtype") return sqlite3_result_int64(ctx, SysTypeXtype(type->type));
  if (what == "length") return sqlite3_result_int64(ctx, StorageLength(*type));
  if (what == "chars") {
    if (!IsTextType(type->type) && !IsBinaryType(type->type)) return sqlite3_result_null(ctx);
    // The large object types report fixed limits: 2^31 - 1, and about half of that for NText,
    // whose characters take two bytes.
    if (type->type == SqlType::Text || type->type == SqlType::Image) return sqlite3_result_int64(ctx, 2147483647);
    if (type->type == SqlType::NText) return sqlite3_result_int64(ctx, 1073741823);
    return sqlite3_result_int64(ctx, type->length);
  }
  bool numeric = IsIntegerType(type->type) || IsExactNumericType(type->type) || type->type == SqlType::Float ||
                 type->type == SqlType::Real;
  int precision = type->precision;
  if (IsIntegerType(type->type)) {
    // Indexed by the enum's numeric value, so the integer types must stay the first five of
    // SqlType, in the order of these digit counts. Another order gives wrong figures, and a
    // further integer type would read past the array.
    static const int kPrecision[] = {1, 3, 5, 10, 19};
    precision = kPrecision[static_cast<int>(type->type)];
  } else if (type->type == SqlType::Float) precision = 53;
  else if (type->type == SqlType::Real) precision = 24;
  if (what == "precision") return sqlite3_result_int64(ctx, precision);
  if (what == "scale") return sqlite3_result_int64(ctx, type->scale);
  // The numeric_ forms are NULL for types that are not numbers, while "precision" and "scale"
  // above return a figure for every type. Float and Real have a precision but no numeric scale.
  if (what == "numeric_precision") return numeric ? sqlite3_result_int64(ctx, precision) : sqlite3_result_null(ctx);
  if (what == "numeric_scale")
    return numeric && type->type != SqlType::Float && type->type != SqlType::Real ? sqlite3_result_int64(ctx, type->scale)
                                                                                 : sqlite3_result_null(ctx);
  sqlite3_result_null(ctx);
}

}  // namespace

// In a container ordered by this, keys that differ only in case or trailing blanks are one key.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return CompareNoCase(a, b) < 0;
}

// The ordering behind the MSSQL collation and CaseInsensitiveLess: trailing blanks are dropped,
// each character is folded and then ranked by ChineseSortWeight, so 'abc ' equals 'ABC'.
// Characters of equal weight count as equal, and a text that is the beginning of another sorts
// before it.
int CompareNoCase(std::string_view a, std::string_view b) {
  a = TrimTrailingBlanks(a);
  b = TrimTrailingBlanks(b);
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    uint64_t x = ChineseSortWeight(Fold(NextCodePoint(a, i)));
    uint64_t y = ChineseSortWeight(Fold(NextCodePoint(b, j)));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// Packs an error as "EMU|281|16|1|text". The message comes last because it may itself contain '|'.
// SQLite copies the text, so the local string may go.
void ResultFunctionError(sqlite3_context* ctx, const SqlError& error) {
  std::string text = fmt::format("{}{}|{}|{}|{}", kErrorMarker, error.number, error.severity, error.state, error.message);
  sqlite3_result_error(ctx, text.c_str(), static_cast<int>(text.size()));
}

void RegisterFunctions(sqlite3* db, FunctionContext* context) {
  sqlite3_create_collation(db, "MSSQL", SQLITE_UTF8, nullptr, CollationCompare);
  sqlite3_create_collation(db, "EMUDATE", SQLITE_UTF8, nullptr, DateTimeCompare);
  RegisterDecimalFunctions(db);
  struct Function {
    const char* name;
    int arguments;
    void (*call)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic;
  };
  static const Function kFunctions[] = {
      {"emu_coerce", 4, Coerce, false},        {"emu_cast", 3, Cast, true},
      {"emu_date_style", 3, DateStyle, true},  {"emu_datetime_text", 1, DateTimeText, true},
      {"emu_getdate", 0, GetDate, false},      {"emu_add_days", 2, AddDaysFunction, true},
      {"emu_dateadd", 3, DateAdd, true},       {"emu_datediff", 3, DateDiff, true},
      {"emu_datepart", 2, DatePartFunction, true}, {"emu_len", 1, Len, true},
      {"emu_newid", 0, NewId, false},          {"emu_ct_touch", 0, ChangeTrackingTouch, false},
      {"emu_db_name", 0, DatabaseName, true},  {"emu_object_name", 1, ObjectName, true},
      {"emu_type_info", 2, TypeInfo, true},    {"emu_global", 1, Global, false},
      {"emu_identity", 6, Identity, false},    {"emu_divisor", 1, Divisor, true},
      {"emu_ident_current", 2, IdentCurrent, false},
      {"emu_datalength", 2, DataLength, true},
  };
  for (const auto& function : kFunctions) {
    // The deterministic flag lets SQLite reuse a result for the same arguments. emu_newid and
    // emu_identity must stay without it because each call has to give a new value, and emu_coerce
    // because each call has to record its value in lastValues.
    int flags = SQLITE_UTF8 | (function.deterministic ? SQLITE_DETERMINISTIC : 0);
    sqlite3_create_function_v2(db, function.name, function.arguments, flags, context, function.call, nullptr, nullptr,
                               nullptr);
  }
  // SQLite keeps a separate function for each argument count, so LIKE has to be replaced twice:
  // with two arguments, and with three for the ESCAPE form.
  sqlite3_create_function_v2(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, Like, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "like", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, Like, nullptr, nullptr, nullptr);
  // Only the address matters, as a non-null sign for LeftRight. It is static because SQLite keeps
  // the pointer after this function returns.
  static int leftMarker = 1;
  sqlite3_create_function_v2(db, "emu_left", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, &leftMarker, LeftRight, nullptr,
                             nullptr, nullptr);
  sqlite3_create_function_v2(db, "emu_right", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, LeftRight, nullptr,
                             nullptr, nullptr);
}

// Reverses ResultFunctionError; no value means the error did not come from these functions. The
// marker is searched for anywhere, so text in front of it does no harm.
std::optional<SqlError> DecodeFunctionError(std::string_view message) {
  size_t at = message.find(kErrorMarker);
  if (at == std::string_view::npos) return std::nullopt;
  message.remove_prefix(at + kErrorMarker.size());
  int fields[3] = {0, 0, 0};
  // Takes number, severity and state in turn, each with the '|' after it; the rest is the message,
  // further bars included. "EMU|281|16|1|x|y" gives 281, 16, 1 and "x|y". A field without digits
  // stays 0 and does not stop the decoding.
  for (int& field : fields) {
    auto [end, ec] = std::from_chars(message.data(), message.data() + message.size(), field);
    (void)ec;
    message.remove_prefix(static_cast<size_t>(end - message.data()));
    if (!message.empty() && message.front() == '|') message.remove_prefix(1);
  }
  return MakeError(fields[0], fields[1], fields[2], std::string(message));
}

}  // namespace emu
