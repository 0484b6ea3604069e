#pragma once
// Applies or reverts the scripts of a folder against the shop database and keeps the record
// table "gorp_migrations" (id, applied_at), created when missing.
#include <filesystem>
#include <optional>

#include "core/result.h"
#include "store/database.h"

namespace orvik::migration {

enum class Direction { Up, Down };

struct MigrationOutcome {
  int applied = 0;              // scripts run, also when a later one failed
  std::optional<Error> error;  // the first failure; the scripts before it stay applied and recorded
};

// Up: every unrecorded script in order, each recorded once it ran. Down: the last recorded
// script and every script of the folder before it, newest first, records removed. A record
// whose script the folder lacks fails the run before anything runs. Each section runs in one
// transaction together with its record, unless it is marked "notransaction". `dialect` must be
// "mssql".
MigrationOutcome ExecMigrations(Database& db, std::string_view dialect, const std::filesystem::path& folder,
                                Direction direction);

}  // namespace orvik::migration
