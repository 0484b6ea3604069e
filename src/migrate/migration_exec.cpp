/*
 * Runs a folder's scripts against the database and keeps the record table in step with them.
 * ExecMigrations loads the scripts, compares them with the recorded ids, plans the direction's
 * work and checks the whole plan before RunSection executes it script by script. The first error
 * ends the run and goes back with the count of scripts finished before it.
 */
#include "migration_exec.h"

#include <algorithm>
#include <set>

#include "migration_source.h"

namespace orvik::migration {
namespace {

constexpr const char* kCreateRecordTable =
    "IF OBJECT_ID('gorp_migrations') IS NULL "
    "CREATE TABLE gorp_migrations (id nvarchar(255) NOT NULL PRIMARY KEY, applied_at datetime NULL)";

Result<std::vector<std::string>> RecordedIds(Database& db) {
  auto rows = db.QueryRows("SELECT id FROM gorp_migrations");
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> ids;
  for (const auto& row : rows->rows) ids.push_back(row[0].AsText());
  return ids;
}

const ScriptSection& SectionFor(const MigrationScript& script, Direction direction) {
  return direction == Direction::Up ? script.up : script.down;
}

// A script whose statements all lie outside the section to run would be recorded as run
// (applied or reverted) with nothing done.
Result<void> CheckSectionHoldsTheScript(const MigrationScript& script, Direction direction) {
  // A script with an Up statement and an empty Down section passes an upgrade but fails a
  // downgrade; a script with no statements at all passes both.
  if (!SectionFor(script, direction).statements.empty() || !script.HoldsStatements()) return {};
  return Fail(script.id + ": the " + (direction == Direction::Up ? "Up" : "Down") +
              " section is empty while the script holds statements");
}

// Runs one section and changes its record, inside a transaction unless the section says otherwise.
Result<void> RunSection(Database& db, const MigrationScript& script, Direction direction) {
  const ScriptSection& section = SectionFor(script, direction);
  auto fail = [&](const Error& e) { return Fail(script.id + ": " + e.message); };
  // The record changes last and on the same session as the statements, so inside a transaction
  // both are kept or neither is.
  auto runOn = [&](DbSession& session) -> Result<void> {
    for (const std::string& statement : section.statements) {
      if (auto done = session.Exec(statement); !done) return fail(done.error());
    }
    auto recorded = direction == Direction::Up
                        ? session.Exec("INSERT INTO gorp_migrations (id, applied_at) VALUES (?, GETDATE())", {script.id})
                        : session.Exec("DELETE FROM gorp_migrations WHERE id = ?", {script.id});
    if (!recorded) return fail(recorded.error());
    return {};
  };
  if (!section.inTransaction) {
    // Without a transaction, statements done before a failure stay in effect while the script goes
    // unrecorded, so the next upward run starts it again from its first statement.
    DbWithTimeout longRunning(db, kMigrationStatementTimeout);
    return runOn(longRunning);
  }
  auto transaction = db.Begin(kMigrationStatementTimeout);
  if (!transaction) return fail(transaction.error());
  if (auto ran = runOn(**transaction); !ran) return ran;
  if (auto committed = (*transaction)->Commit(); !committed) return fail(committed.error());
  return {};
}

}  // namespace

MigrationOutcome ExecMigrations(Database& db, std::string_view dialect, const std::filesystem::path& folder,
                                Direction direction) {
  MigrationOutcome outcome;
  if (dialect != "mssql") {
    outcome.error = Error("unsupported dialect: " + std::string(dialect));
    return outcome;
  }
  auto scripts = LoadMigrationScripts(folder);
  if (!scripts) {
    outcome.error = scripts.error();
    return outcome;
  }
  // Created before the ids are read, so a first run finds an empty table; Initialization relies on
  // this happening even when the folder holds no scripts.
  if (auto created = db.Exec(kCreateRecordTable); !created) {
    outcome.error = created.error();
    return outcome;
  }
  auto recorded = RecordedIds(db);
  if (!recorded) {
    outcome.error = recorded.error();
    return outcome;
  }

  std::set<std::string> known;
  for (const auto& script : *scripts) known.insert(script.id);
  std::set<std::string> done;
  for (const std::string& id : *recorded) {
    if (!known.contains(id)) {
      outcome.error = Error("unknown migration in database: " + id);
      return outcome;
    }
    done.insert(id);
  }

  // The pointers lead into scripts, which must stay unchanged until the last section has run.
  std::vector<const MigrationScript*> plan;
  if (direction == Direction::Up) {
    for (const auto& script : *scripts)
      if (!done.contains(script.id)) plan.push_back(&script);
  } else {
    // The search from the back finds the newest recorded script. With scripts 1 to 4 and records
    // for 1 and 3, the plan is 3, 2, 1, so 2 is reverted although it has no record. Without
    // records, last equals rend and the plan stays empty.
    auto last = std::find_if(scripts->rbegin(), scripts->rend(),
                             [&](const MigrationScript& script) { return done.contains(script.id); });
    for (auto it = last; it != scripts->rend(); ++it) plan.push_back(&*it);
  }

  // The whole plan is checked first, so an empty section is found before any script has run.
  for (const MigrationScript* script : plan) {
    if (auto runnable = CheckSectionHoldsTheScript(*script, direction); !runnable) {
      outcome.error = runnable.error();
      return outcome;
    }
  }
  for (const MigrationScript* script : plan) {
    if (auto ran = RunSection(db, *script, direction); !ran) {
      outcome.error = ran.error();
      return outcome;
    }
    ++outcome.applied;
  }
  return outcome;
}

}  // namespace orvik::migration
