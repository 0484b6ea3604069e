#pragma once
// SQL Server collation names: which ones exist, and which compare case and accents exactly.
#include <string_view>

namespace emu {

// Windows and SQL collations ("Chinese_PRC_CI_AS", "SQL_Latin1_General_CP1_CS_AS",
// "Latin1_General_BIN2") and DATABASE_DEFAULT; not SQLite's own (NOCASE, BINARY, RTRIM).
bool IsCollationName(std::string_view name);

// Case-sensitive or binary collations.
bool IsCaseSensitiveCollation(std::string_view name);

}  // namespace emu
