/*
 * Replays the SQL that shops upload into one SQLite database per tenant and shop, and lets callers
 * query the result. Apply and Query both take the mutex and get the connection from ShopDb, which
 * opens it on first use and keeps it until the destructor closes it. Apply wraps a batch in a
 * transaction and hands each row to ApplyRow, which chooses between delete, update and insert by
 * looking at what is stored.
 */
#include "shop_uploads.h"

#include <filesystem>

namespace orvik::central {

namespace {

namespace synpb = syn::base::table;

Result<void> Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    Error failure(std::string(error ? error : "sqlite error") + ": " + sql);
    sqlite3_free(error);
    return Fail(std::move(failure));
  }
  return {};
}

// Makes one JSON object per row, keyed by column name, so two result columns of the same name
// leave one entry. Types other than null, integer and float are read as text.
Result<std::vector<nlohmann::json>> Rows(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
    return Fail(std::string(sqlite3_errmsg(db)) + ": " + sql);
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, &sqlite3_finalize);
  std::vector<nlohmann::json> rows;
  int step;
  while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
    nlohmann::json row = nlohmann::json::object();
    for (int c = 0; c < sqlite3_column_count(raw); ++c) {
      const std::string name = sqlite3_column_name(raw, c);
      switch (sqlite3_column_type(raw, c)) {
        case SQLITE_NULL: row[name] = nullptr; break;
        case SQLITE_INTEGER: row[name] = sqlite3_column_int64(raw, c); break;
        case SQLITE_FLOAT: row[name] = sqlite3_column_double(raw, c); break;
        default: row[name] = reinterpret_cast<const char*>(sqlite3_column_text(raw, c)); break;
      }
    }
    rows.push_back(std::move(row));
  }
  if (step != SQLITE_DONE) return Fail(std::string(sqlite3_errmsg(db)) + ": " + sql);
  return rows;
}

// SQLite ignores case in table names, so the lookup does too; an exact match would miss a table
// first created as Goods and now sent as goods.
bool TableExists(sqlite3* db, const std::string& table) {
  auto found = Rows(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '" + table + "' COLLATE NOCASE");
  return found && !found->empty();
}

// The columns of "insert into T (a,b,c) values(...)", for creating the table at first sight.
std::string ColumnList(const std::string& insert) {
  // Takes the text between the first pair of parentheses: "insert into T (a,b) values(1,2)" gives
  // "a,b". The result is empty when a parenthesis is missing.
  const size_t open = insert.find('(');
  const size_t close = insert.find(')', open);
  if (open == std::string::npos || close == std::string::npos) return {};
  return insert.substr(open + 1, close - open - 1);
}

// Counts the rows with this key, then picks one statement. The first upload of a key finds none
// and runs the insert; the same message sent again finds 1 and runs the update, so a repeat adds
// no second row. The key value is pasted into the SQL as it comes, so it must already be a
// literal, such as 7 or 'A1'.
Result<void> ApplyRow(sqlite3* db, const synpb::BaseSqlMsg& row) {
  // The name is put between quotes in the SQL built here and in TableExists, and a quote inside it
  // would end it early.
  if (row.tablename().find_first_of("'\"[]") != std::string::npos) return Fail("bad table name " + row.tablename());
  const bool known = TableExists(db, row.tablename());
  int64_t present = 0;
  if (known) {
    auto count = Rows(db, "SELECT count(*) AS n FROM \"" + row.tablename() + "\" WHERE " + row.keycolname() + " = " +
                              row.keyvalue());
    if (!count) return Fail(count.error());
    present = count->at(0)["n"].get<int64_t>();
  }
  // Deleting a row that isn't there succeeds without running anything, as the table itself may not
  // exist yet.
  if (!row.deletesql().empty()) return present > 0 ? Exec(db, row.deletesql()) : Result<void>();
  if (present > 0) return Exec(db, row.updatesql());
  if (!known) {
    const std::string columns = ColumnList(row.insertsql());
    if (columns.empty()) return Fail("no column list in " + row.insertsql());
    // The columns get no types, so SQLite stores each value with the type it arrives in.
    if (auto created = Exec(db, "CREATE TABLE \"" + row.tablename() + "\" (" + columns + ")"); !created)
      return created;
  }
  return Exec(db, row.insertsql());
}

}  // namespace

ShopUploads::~ShopUploads() {
  for (auto& [shop, db] : shops_) sqlite3_close(db);
}

// The caller must hold the mutex, since this reads and fills `shops_`. Without a folder each shop
// still has its own data, because every ":memory:" connection is a separate database.
Result<sqlite3*> ShopUploads::ShopDb(const std::string& tenant, const std::string& shop) {
  auto found = shops_.find({tenant, shop});
  if (found != shops_.end()) return found->second;
  std::string name = ":memory:";
  if (!folder_.empty()) {
    std::string file = tenant + "-" + shop + ".db";
    for (char& c : file)
      if (c == '/' || c == '\\') c = '_';
    name = (std::filesystem::path(folder_) / file).string();
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(name.c_str(), &db) != SQLITE_OK) {
    std::string message = "cannot open " + name + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return Fail(message);
  }
  shops_[{tenant, shop}] = db;
  return db;
}

// All rows of the batch are stored or none. The rollback also removes tables created for earlier
// rows, since SQLite's CREATE TABLE is part of the transaction.
Result<void> ShopUploads::Apply(const std::string& tenant, const std::string& shop,
                                const std::vector<synpb::BaseSqlMsg>& rows) {
  std::lock_guard lock(mutex_);
  auto db = ShopDb(tenant, shop);
  if (!db) return Fail(db.error());
  if (auto begun = Exec(*db, "BEGIN"); !begun) return begun;
  for (const auto& row : rows) {
    if (auto applied = ApplyRow(*db, row); !applied) {
      (void)Exec(*db, "ROLLBACK");
      return applied;
    }
  }
  return Exec(*db, "COMMIT");
}

Result<std::vector<nlohmann::json>> ShopUploads::Query(const std::string& tenant, const std::string& shop,
                                                       const std::string& sql) {
  std::lock_guard lock(mutex_);
  auto db = ShopDb(tenant, shop);
  if (!db) return Fail(db.error());
  return Rows(*db, sql);
}

}  // namespace orvik::central
