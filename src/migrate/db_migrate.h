#pragma once
// The settings of one run of the migration library.
#include <string>

#include "core/result.h"
#include "store/database.h"

namespace orvik {

struct DBMigrate {
  Database* Db = nullptr;     // the pool itself, not a transaction
  std::string LineSeparator;  // always "GO"
  bool IsDownDir = false;     // true: revert
  std::string MigrateDir;
  std::string Driver;  // always "mssql"

  // Runs every pending script of MigrateDir in the direction; the finished line goes to
  // standard error.
  Result<void> Run() const;
};

}  // namespace orvik
