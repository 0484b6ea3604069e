#pragma once
// Values between the client, SQLite and the declared column types.
#include <optional>
#include <string>
#include <string_view>

#include "engine.h"

namespace emu {

// Where a value is going, for the wording of conversion errors.
struct ValueTarget {
  std::string_view qualifiedTable;  // db.dbo.T
  std::string_view column;
};

// Converts a value to what a column of `type` stores, as SQL Server would on insert or update:
// '12' into int works, 'abc' into int fails with 245, strings too long fail with 2628, char(n) is
// padded, datetimes are normalised. The stored form is the canonical form of engine.h.
std::optional<SqlError> CoerceForStorage(const Value& in, const ColumnType& type, const ValueTarget& target,
                                         Value& out);

// The canonical value of a stored SQLite value under its declared type.
Value ToCanonical(const Value& stored, const ColumnType& type);

// A value as SQL Server prints it inside error texts (duplicate key values): no quotes.
std::string ValueForMessage(const Value& value);

// Characters of a UTF-8 text; bytes it takes in a single-byte (code page 936) column.
size_t CharacterCount(std::string_view utf8);
// UTF-16 code units of a UTF-8 text: what n(var)char lengths count.
size_t Utf16UnitCount(std::string_view utf8);
size_t CodePageByteCount(std::string_view utf8);

}  // namespace emu
