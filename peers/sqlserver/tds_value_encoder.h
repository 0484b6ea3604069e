#pragma once
// Result columns on the wire: the TYPE_INFO SQL Server uses for a declared column type, and
// each value in that type's encoding.
#include <stdexcept>
#include <vector>

#include "engine.h"
#include "tds_packet_stream.h"

namespace emu {

// A value that cannot travel as its column's type; carries the error SQL Server would raise.
class ValueConversionError : public std::runtime_error {
 public:
  explicit ValueConversionError(SqlError error) : std::runtime_error(error.message), error_(std::move(error)) {}
  const SqlError& error() const { return error_; }

 private:
  SqlError error_;
};

// The declared type, with lengths widened where a value would not fit the declared length
// (the client sizes its buffers from the metadata) and defaults for unstated lengths.
ColumnType WireTypeOf(const ResultSet& resultSet, size_t column);

void WriteTypeInfo(TdsMessageWriter& out, const ColumnType& type);
// Appends the value's wire form; throws ValueConversionError when it does not convert.
void AppendValue(std::string& out, const ColumnType& type, const Value& value);

}  // namespace emu
