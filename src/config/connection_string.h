#pragma once
// The database connection text, and its form for the log with the password masked.
#include <string>

#include "config/settings.h"

namespace orvik {

// "server=...;user id=...;password=...;database=...;port=...;encrypt=disable"
std::string ConnectionString(const DbSettings& db);

// The same with the password replaced by a fixed run of asterisks (its length is not shown).
std::string MaskedConnectionString(const DbSettings& db);

// Info "数据库连接信息:" followed by the masked connection text.
void LogConnectionInfo(const DbSettings& db);

}  // namespace orvik
