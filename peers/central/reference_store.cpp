/*
 * Owns the SQLite connection that counts greetings per shop, together with the two stores that sit
 * beside it. Open is the only way in: it creates the schema, then the tables, then the uploads,
 * and hands the object out once all three exist, so Tables() and Uploads() have something to
 * dereference. The greeting methods run under one mutex, which also keeps the connection's last
 * error matched to the call that failed.
 */
#include "reference_store.h"

#include <filesystem>

namespace orvik::central {

namespace {

constexpr const char* kSchema = R"sql(
  CREATE TABLE IF NOT EXISTS shops (
    tenant_id TEXT NOT NULL,
    shop_id TEXT NOT NULL,
    greetings INTEGER NOT NULL DEFAULT 0,
    last_greeting TEXT,
    PRIMARY KEY (tenant_id, shop_id)
  );
)sql";

using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

}  // namespace

Result<std::unique_ptr<ReferenceStore>> ReferenceStore::Open(const std::string& path) {
  sqlite3* db = nullptr;
  const std::string name = path.empty() ? ":memory:" : path;
  if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string message = "cannot open the store " + name + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    // SQLite can hand back a connection even when opening fails, so it is closed here too; closing
    // null does nothing. The message comes first because it is read from that connection.
    sqlite3_close(db);
    return Fail(message);
  }
  // From here on the destructor closes the connection, so the early returns below need no cleanup.
  std::unique_ptr<ReferenceStore> store(new ReferenceStore(db));
  // With a path, ReferenceTables::Open makes a second connection to the same file, so a statement
  // may find it locked; it then waits up to 5000 ms before failing.
  sqlite3_busy_timeout(db, 5000);
  if (auto created = store->Execute(kSchema); !created) return Fail(created.error());
  auto tables = ReferenceTables::Open(path);
  if (!tables) return Fail(tables.error());
  store->tables_ = std::move(*tables);
  std::string shopsFolder;
  if (!path.empty()) {
    shopsFolder = path + "-shops";
    std::error_code ec;
    std::filesystem::create_directories(shopsFolder, ec);
    if (ec) return Fail("cannot create " + shopsFolder + ": " + ec.message());
  }
  // An empty folder name makes ShopUploads keep its databases in memory. For the path central.db
  // the folder is central.db-shops.
  store->uploads_ = std::make_unique<ShopUploads>(shopsFolder);
  return store;
}

ReferenceStore::~ReferenceStore() { sqlite3_close(db_); }

Result<void> ReferenceStore::NoteGreeting(const std::string& tenant, const std::string& shop) {
  std::lock_guard lock(mutex_);
  sqlite3_stmt* raw = nullptr;
  // The primary key on tenant and shop turns a repeated insert into an update: the first greeting
  // stores 1, the third leaves 3.
  if (sqlite3_prepare_v2(db_,
                         "INSERT INTO shops (tenant_id, shop_id, greetings, last_greeting) "
                         "VALUES (?1, ?2, 1, datetime('now')) ON CONFLICT (tenant_id, shop_id) DO UPDATE SET "
                         "greetings = greetings + 1, last_greeting = datetime('now')",
                         -1, &raw, nullptr) != SQLITE_OK) {
    return Fail(LastError());
  }
  Statement statement(raw, &sqlite3_finalize);
  sqlite3_bind_text(raw, 1, tenant.c_str(), static_cast<int>(tenant.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 2, shop.c_str(), static_cast<int>(shop.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(raw) != SQLITE_DONE) return Fail(LastError());
  return {};
}

Result<int64_t> ReferenceStore::GreetingCount(const std::string& tenant, const std::string& shop) {
  std::lock_guard lock(mutex_);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT greetings FROM shops WHERE tenant_id = ?1 AND shop_id = ?2", -1, &raw,
                         nullptr) != SQLITE_OK) {
    return Fail(LastError());
  }
  Statement statement(raw, &sqlite3_finalize);
  sqlite3_bind_text(raw, 1, tenant.c_str(), static_cast<int>(tenant.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 2, shop.c_str(), static_cast<int>(shop.size()), SQLITE_TRANSIENT);
  const int step = sqlite3_step(raw);
  if (step == SQLITE_DONE) return 0;
  if (step != SQLITE_ROW) return Fail(LastError());
  return sqlite3_column_int64(raw, 0);
}

Result<void> ReferenceStore::Execute(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // The text is copied into the Error before SQLite's buffer is freed.
    Error error(message ? message : "sqlite error");
    sqlite3_free(message);
    return Fail(std::move(error));
  }
  return {};
}

Error ReferenceStore::LastError() const { return Error(sqlite3_errmsg(db_)); }

}  // namespace orvik::central
