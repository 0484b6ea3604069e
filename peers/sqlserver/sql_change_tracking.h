#pragma once
// Change tracking as SQL Server keeps it: a database-wide version that each committed
// transaction touching a tracked table advances, and per table the last change of every key.
//
// Each tracked table has a side table __emu_ct_<object id> with its key columns, the version of
// the key's last change (ver), the version that began the key's current or last life (cver, NULL
// for rows that existed before tracking began), the version of its first known life (born), the
// version of the delete before its current life (gap) and a deletion flag. Triggers write it at
// the version the current transaction will commit as; the version itself is raised at commit
// (writers are serialised by SQLite, so no other transaction can commit in between).
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "engine.h"
#include "sql_catalog.h"

namespace emu {

std::optional<SqlError> EnableChangeTracking(sqlite3* db, const TableInfo& table, bool trackColumnsUpdated,
                                             const std::string& databaseName);
std::optional<SqlError> DisableChangeTracking(sqlite3* db, const TableInfo& table);

// Drops the side table of a table that is being dropped.
std::string DropChangeTrackingOf(sqlite3* db, int64_t objectId);

// The CHANGETABLE(CHANGES table, since) rows as a SQLite subquery; `since` is SQL text.
std::string ChangeTableQuery(const TableInfo& table, const std::string& since);

std::optional<SqlError> SetDatabaseChangeTracking(sqlite3* db, bool on, int64_t retentionDays, bool autoCleanup,
                                                  const std::string& databaseName);

// Raises the database version by one; called just before a transaction that changed a tracked
// table commits.
std::string AdvanceChangeTrackingVersion(sqlite3* db);

// Emulator-only: moves the current version to `version` (tests need versions above 2^31).
std::optional<SqlError> SetChangeTrackingVersion(sqlite3* db, int64_t version);

// Emulator-only: discards the change records of `table` up to `version` inclusive and raises its
// minimum valid version to `version`, as the automatic cleanup does when records expire.
std::optional<SqlError> CleanupChangeTracking(sqlite3* db, const TableInfo& table, int64_t version);

}  // namespace emu
