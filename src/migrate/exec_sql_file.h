#pragma once
// A remote script task: one downloaded script applied, the CUR row set back to normal.
#include <string>

#include "core/result.h"
#include "store/database.h"

namespace orvik {

// Takes the migration lock. The previous script set is back in "./db-migrate/sqls" afterwards,
// whether the script ran or not, so that a pending upgrade keeps its scripts.
Result<void> ExecSqlFile(const std::string& url, Database& db);

}  // namespace orvik
