#pragma once
// CONVERT's styles for writing a date or a time as text.
#include <optional>
#include <string>

#include "engine.h"
#include "sql_datetime.h"

namespace emu {

// `parts`, a value of `type`, written in `style`; "" when that is the form the engine keeps the
// value in already; nullopt for a style SQL Server does not know.
std::optional<std::string> StyledDateTime(const DateTimeParts& parts, int style, const ColumnType& type);

}  // namespace emu
