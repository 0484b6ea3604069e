#pragma once
// SQL Server column types: names, sizes, and how they are kept in SQLite.
#include <optional>
#include <string>
#include <string_view>

#include "engine.h"

namespace emu {

// "nvarchar" for NVarChar etc.: the name systypes and error texts use.
std::string_view TypeName(SqlType type);
std::optional<SqlType> TypeFromName(std::string_view name);

// The full declaration, e.g. "nvarchar(50)", "decimal(10,2)", "varbinary(max)".
std::string TypeDeclaration(const ColumnType& type);

// A type with SQL Server's default length/precision filled in where the declaration left it out.
ColumnType WithDefaults(ColumnType type);

// Bytes the column occupies as syscolumns reports it (nvarchar(10) = 20, int = 4, max = -1).
int StorageLength(const ColumnType& type);

bool IsIntegerType(SqlType type);
bool IsExactNumericType(SqlType type);  // decimal, numeric, money, smallmoney
bool IsTextType(SqlType type);
bool IsDateTimeType(SqlType type);
bool IsBinaryType(SqlType type);

// A compact, parseable form of a type for passing through SQL (the coercion function).
std::string EncodeType(const ColumnType& type);
ColumnType DecodeType(std::string_view encoded);

}  // namespace emu

namespace emu {
// Parses "nvarchar(50)", "decimal(10, 2)", "varchar(max)", "datetime2(3)", "datetime2 text(3)" (words
// after the type name are SQLite's); nullopt for unknown names.
std::optional<ColumnType> ParseDeclaredType(std::string_view declaration);
}  // namespace emu
