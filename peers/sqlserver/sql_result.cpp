/*
 * Collects the rows of a stepped SQLite statement and gives each column a SQL Server type. The
 * constructor settles types from declared table columns, then from the translator's hints.
 * AddCurrentRow is called after each SQLITE_ROW and copies the row, and Finish derives the types
 * still open from the collected values. Finish moves the data out, so it comes last and once.
 */
#include "sql_result.h"

#include <limits>

#include "sql_catalog.h"
#include "sql_translate.h"
#include "sql_type.h"
#include "sql_value.h"

namespace emu {

namespace {

// Copies the value out, because SQLite's pointers hold only until the next step, reset or
// conversion. The byte count is passed along, so text with embedded zero characters stays whole.
Value RawValue(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(stmt, column);
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT:
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                         static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
    case SQLITE_BLOB: {
      // For an empty blob SQLite returns a null pointer and zero bytes, which makes an empty Bytes
      // and not a NULL value.
      const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, column));
      return Bytes(data, data + sqlite3_column_bytes(stmt, column));
    }
    default: return std::monostate{};
  }
}

// The type of a column whose values alone tell it (expressions SQLite cannot trace).
ColumnType TypeFromValues(const std::vector<std::vector<Value>>& rows, size_t column) {
  ColumnType type;
  bool seen = false, wide = false, real = false, text = false, binary = false;
  size_t length = 0;
  for (const auto& row : rows) {
    const Value& value = row[column];
    if (const auto* i = std::get_if<int64_t>(&value)) {
      seen = true;
      // One value outside 32 bits, such as 3000000000, makes the whole column BigInt.
      wide = wide || *i < std::numeric_limits<int32_t>::min() || *i > std::numeric_limits<int32_t>::max();
    } else if (std::holds_alternative<double>(value)) {
      seen = real = true;
    } else if (const auto* s = std::get_if<std::string>(&value)) {
      seen = text = true;
      length = std::max(length, CharacterCount(*s));
    } else if (const auto* b = std::get_if<Bytes>(&value)) {
      seen = binary = true;
      length = std::max(length, b->size());
    }
  }
  if (!seen) type.type = SqlType::Int;
  else if (text) type.type = SqlType::NVarChar;
  else if (binary) type.type = SqlType::VarBinary;
  else if (real) type.type = SqlType::Float;
  else type.type = wide ? SqlType::BigInt : SqlType::Int;
  // nvarchar takes an explicit length of up to 4000 characters and varbinary up to 8000 bytes;
  // beyond that the length becomes -1.
  if (text) type.length = length > 4000 ? -1 : 4000;
  if (binary) type.length = length > 8000 ? -1 : static_cast<int>(length);
  type.nullable = true;
  return type;
}

}  // namespace

ResultBuilder::ResultBuilder(sqlite3* db, sqlite3_stmt* stmt,
                             const ResultTypeHints& hints)
    : stmt_(stmt) {
  int count = sqlite3_column_count(stmt);
  // Hints are kept per name in column order, so the second column called "Id" takes the second
  // hint for "Id".
  std::map<std::string, size_t, CaseInsensitiveLess> occurrences;  // of each name so far
  for (int i = 0; i < count; ++i) {
    Column column;
    const char* name = sqlite3_column_name(stmt, i);
    column.name = name ? name : "";
    const char* table = sqlite3_column_table_name(stmt, i);
    const char* origin = sqlite3_column_origin_name(stmt, i);
    bool known = false;
    // Table-valued pragmas stand behind the column views; their columns carry no usable type.
    if (table && origin && std::string_view(table).rfind("pragma_", 0) != 0) {
      const char* declaration = nullptr;
      int notNull = 0;
      if (sqlite3_table_column_metadata(db, nullptr, table, origin, &declaration, nullptr, &notNull, nullptr,
                                        nullptr) == SQLITE_OK &&
          declaration) {
        if (auto type = ParseDeclaredType(declaration)) {
          column.type = *type;
          column.type.nullable = notNull == 0;
          known = true;
        }
      }
    }
    // Counted for columns of known type as well, otherwise later columns of the same name would
    // take the wrong hint.
    size_t occurrence = occurrences[column.name]++;
    if (!known) {
      auto hint = hints.find(column.name);
      if (hint != hints.end() && occurrence < hint->second.size() && hint->second[occurrence]) {
        column.type = *hint->second[occurrence];
        column.type.nullable = true;
        known = true;
      }
    }
    // Cleared only now, because the hint lookup above needs the generated name.
    if (column.name.rfind(kUnnamedColumnPrefix, 0) == 0) column.name.clear();
    columns_.push_back(std::move(column));
    known_.push_back(known);
  }
}

void ResultBuilder::AddCurrentRow() {
  std::vector<Value> row;
  row.reserve(columns_.size());
  for (size_t i = 0; i < columns_.size(); ++i) {
    Value raw = RawValue(stmt_, static_cast<int>(i));
    // Without a known type the value stays as SQLite gave it, for TypeFromValues to judge.
    row.push_back(known_[i] ? ToCanonical(raw, columns_[i].type) : std::move(raw));
  }
  rows_.push_back(std::move(row));
}

ResultSet ResultBuilder::Finish() {
  // Has to run before rows_ is moved away.
  for (size_t i = 0; i < columns_.size(); ++i)
    if (!known_[i]) columns_[i].type = TypeFromValues(rows_, i);
  ResultSet result;
  result.columns = std::move(columns_);
  result.rows = std::move(rows_);
  return result;
}

}  // namespace emu
