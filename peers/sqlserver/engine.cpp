/*
 * Prepares a store file and hands out sessions on it. Open sets up the file through a connection
 * that it closes again; what stays is the EngineShared record, which NewSession passes to
 * OpenSession. RunInitScript sends its batches through such a session, while a second connection
 * of its own reads and sets the init_done mark in the store.
 */
#include "engine.h"

#include <sqlite3.h>

#include "sql_catalog.h"
#include "sql_error.h"
#include "sql_functions.h"
#include "sql_session.h"
#include "sql_sqlite.h"

namespace emu {

namespace {

class EngineImpl final : public Engine {
 public:
  explicit EngineImpl(std::shared_ptr<EngineShared> shared) : shared_(std::move(shared)) {}

  std::unique_ptr<Session> NewSession() override { return OpenSession(shared_); }

  // Runs the script once per store file; GO lines separate its batches, as client tools do.
  std::optional<SqlError> RunInitScript(std::string_view tsql) override {
    auto session = NewSession();
    if (!session) return MakeError(40003, 16, 1, "The emulator cannot open its store " + shared_->file + ".");
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(shared_->file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      sqlite3_close_v2(db);
      return MakeError(40003, 16, 1, "The emulator cannot open its store " + shared_->file + ".");
    }
    SqliteStatement state(db, "SELECT init_done FROM __emu_state");
    bool already = state.Step() == SQLITE_ROW && state.Int(0) != 0;
    // A SELECT that has not been stepped to its end keeps its read transaction open in SQLite, so
    // it is dropped before the batches write through the session's connection.
    state = SqliteStatement();
    if (already) {
      sqlite3_close_v2(db);
      return std::nullopt;
    }
    std::optional<SqlError> error;
    std::string batch;
    // Blank batches are skipped. After the first failure later batches are only cleared, so
    // `error` keeps the first one.
    auto flush = [&]() {
      if (!error && batch.find_first_not_of(" \t\r\n") != std::string::npos) {
        BatchResult result = session->Execute(batch);
        if (const SqlError* failed = result.FirstError()) error = *failed;
      }
      batch.clear();
    };
    size_t start = 0;
    while (start <= tsql.size()) {
      size_t end = tsql.find('\n', start);
      std::string_view line = tsql.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      std::string_view trimmed = line;
      while (!trimmed.empty() && (trimmed.back() == '\r' || trimmed.back() == ' ' || trimmed.back() == '\t'))
        trimmed.remove_suffix(1);
      while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
      // GO counts only when alone on its line, in any case: " go \r" ends a batch, "GO 5" is batch
      // text.
      if (trimmed.size() == 2 && (trimmed[0] == 'G' || trimmed[0] == 'g') && (trimmed[1] == 'O' || trimmed[1] == 'o'))
        flush();
      else
        batch.append(line).append("\n");
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    flush();
    // The mark is set only when no batch failed.
    if (!error) SqliteExec(db, "UPDATE __emu_state SET init_done = 1");
    sqlite3_close_v2(db);
    return error;
  }

 private:
  std::shared_ptr<EngineShared> shared_;
};

}  // namespace

std::unique_ptr<Engine> Engine::Open(const std::string& dbFile, const std::string& databaseName) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it must still be closed.
    sqlite3_close_v2(db);
    return nullptr;
  }
  // RegisterFunctions receives the address of this local, which outlives the connection closed
  // below.
  FunctionContext functions;
  RegisterFunctions(db, &functions);
  sqlite3_busy_timeout(db, 60'000);
  // WAL mode is stored in the file, so later connections get it too.
  std::string error = SqliteExec(db, "PRAGMA journal_mode = WAL");
  if (error.empty()) error = CreateInternalSchema(db);
  sqlite3_close_v2(db);
  if (!error.empty()) return nullptr;
  auto shared = std::make_shared<EngineShared>();
  shared->file = dbFile;
  shared->databaseName = databaseName;
  return std::make_unique<EngineImpl>(std::move(shared));
}

}  // namespace emu
