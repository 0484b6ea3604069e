#pragma once
// Values as they come out of and go into the shop database.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"

namespace orvik {

// How a column's values are read: the SQL Server type family as the ODBC driver reports it.
enum class DbKind {
  Null,            // only for a value: the column held null
  Bit,
  Integer,         // tinyint, smallint, int, bigint
  Real,            // real (32-bit)
  Float,           // float (64-bit)
  Decimal,         // decimal, numeric, money, smallmoney: kept as the driver's exact text
  Text,            // char, varchar, text, nchar, nvarchar, ntext (UTF-8 here)
  Bytes,           // binary, varbinary, image
  Date,
  Time,
  DateTime,        // datetime, datetime2, smalldatetime
  DateTimeOffset,  // kept as the driver's text, e.g. "2024-01-05 10:20:30.1234567 +08:00"
  Guid,            // uniqueidentifier, as text
};

struct DbDateTime {
  int year = 1, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  uint32_t nanosecond = 0;
  bool operator==(const DbDateTime&) const = default;
};

struct DbValue {
  DbKind kind = DbKind::Null;
  int64_t integer = 0;       // Bit, Integer
  double real = 0;           // Real, Float
  std::string text;          // Decimal, Text, DateTimeOffset, Guid
  std::vector<uint8_t> bytes;
  DbDateTime datetime;       // Date, Time, DateTime

  bool IsNull() const { return kind == DbKind::Null; }
  // Integer view: integers and bits as they are, decimal and text when they hold a whole number.
  Result<int64_t> AsInt64() const;
  // Text view of any value (nulls give empty text), for columns read into text members.
  std::string AsText() const;
};

struct DbColumn {
  std::string name;
  DbKind kind = DbKind::Text;
  int sqlType = 0;  // the ODBC SQL type code the driver reported
};

// Arguments for "?" placeholders. A list argument stands for "in (?)" and expands to one
// placeholder per element.
using DbArg = std::variant<std::nullptr_t, int64_t, double, std::string, std::vector<std::string>>;
using DbArgs = std::vector<DbArg>;

}  // namespace orvik
