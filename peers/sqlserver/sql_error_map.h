#pragma once
// SQLite's failures in SQL Server's words.
#include <sqlite3.h>

#include <string>

#include "engine.h"
#include "sql_catalog.h"
#include "sql_functions.h"
#include "sql_translate.h"

namespace emu {

struct FailedStatement {
  const Translation* translation = nullptr;  // null for statements the engine wrote itself
  const FunctionContext* functions = nullptr;
  const std::string* databaseName = nullptr;
};

SqlError MapSqliteError(int code, const std::string& message, Catalog& catalog,
                        const FailedStatement& statement);

}  // namespace emu
