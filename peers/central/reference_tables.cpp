/*
 * Keeps the central rows as JSON in SQLite and turns them into SQL text for the shops. One version
 * counter serves all tables: PutRow and DeleteRow both go through Write, which raises the counter
 * and stamps the row with the new value. A reader passes the version it already has, and
 * ForEachRowSince renders what is newer as insert, update or delete statements; RowsSince gathers
 * the same messages in a list. A deleted row stays behind as a marked row, since its deletion must
 * still be reported. One mutex covers writes and reads.
 */
#include "reference_tables.h"

#include <algorithm>

namespace orvik::central {

namespace {

namespace synpb = syn::base::table;

// `columns` may be null because a key can be deleted without ever having been written. The check
// on `id` holds central_version to a single row, and INSERT OR IGNORE leaves an existing counter
// alone, so versions go on rising after a reopen.
constexpr const char* kSchema = R"sql(
  CREATE TABLE IF NOT EXISTS central_rows (
    table_name TEXT NOT NULL,
    key_value TEXT NOT NULL,
    columns TEXT,
    version INTEGER NOT NULL,
    deleted INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (table_name, key_value)
  );
  CREATE TABLE IF NOT EXISTS central_version (id INTEGER PRIMARY KEY CHECK (id = 1), version INTEGER NOT NULL);
  INSERT OR IGNORE INTO central_version (id, version) VALUES (1, 0);
)sql";

using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// Doubles each single quote so that it doesn't end the literal: O'Brien becomes 'O''Brien'.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// T-SQL literals: a bit is 1 or 0 (true and false are column names there).
std::string Literal(const nlohmann::ordered_json& value) {
  if (value.is_null()) return "NULL";
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_string()) return Quoted(value.get<std::string>());
  return value.dump();
}

// Only the exact type name "int" leaves the key bare. Key 7 gives 7 for "int" and '7' for any
// other type name.
std::string KeyLiteral(const std::string& key, const std::string& keyType) {
  return keyType == "int" ? key : Quoted(key);
}

// Builds both the insert and the update, as the sender doesn't know whether the receiver has the
// row. For table goods, key 7 in int column id and columns {"name":"Tea","price":3} they are
// "insert into goods (name,price) values('Tea',3)" and "update goods set name='Tea',price=3 where
// id = 7". The insert names just the given columns, so the key column has to be among them to be
// inserted. ForEachRowSince adds the table, key column and version.
synpb::BaseSqlMsg RowMessage(const synpb::UpdateTableMsg& request, const std::string& key,
                             const nlohmann::ordered_json& columns) {
  const std::string& table = request.tablename();
  std::string names, values, assignments;
  for (const auto& [name, value] : columns.items()) {
    const std::string literal = Literal(value);
    if (!names.empty()) {
      names += ',';
      values += ',';
      assignments += ',';
    }
    names += name;
    values += literal;
    assignments += name + "=" + literal;
  }
  const std::string keyLiteral = KeyLiteral(key, request.keycoltype());
  synpb::BaseSqlMsg message;
  message.set_keyvalue(keyLiteral);
  message.set_insertsql("insert into " + table + " (" + names + ") values(" + values + ")");
  message.set_updatesql("update " + table + " set " + assignments + " where " + request.keycolname() + " = " + keyLiteral);
  return message;
}

}  // namespace

Result<std::unique_ptr<ReferenceTables>> ReferenceTables::Open(const std::string& path) {
  sqlite3* db = nullptr;
  const std::string name = path.empty() ? ":memory:" : path;
  if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string message = "cannot open the tables " + name + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return Fail(message);
  }
  std::unique_ptr<ReferenceTables> tables(new ReferenceTables(db));
  sqlite3_busy_timeout(db, 5000);
  char* error = nullptr;
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "sqlite error";
    sqlite3_free(error);
    return Fail(message);
  }
  return tables;
}

ReferenceTables::~ReferenceTables() { sqlite3_close(db_); }

Result<int64_t> ReferenceTables::PutRow(const std::string& table, const std::string& key,
                                        const nlohmann::ordered_json& columns) {
  const std::string text = columns.dump();
  // A non-null pointer means a present row. Even an empty object is dumped as text, so a row that
  // isn't deleted has its columns stored.
  return Write(table, key, &text);
}

Result<int64_t> ReferenceTables::DeleteRow(const std::string& table, const std::string& key) {
  return Write(table, key, nullptr);
}

// Raises the counter and stamps the row in one transaction, so a failure leaves both as they were.
// With the counter at 4, a put stores version 5; deleting the same key then moves that row to 6,
// and 5 is no longer found on it. Null `columns` means delete.
Result<int64_t> ReferenceTables::Write(const std::string& table, const std::string& key, const std::string* columns) {
  std::lock_guard lock(mutex_);
  auto fail = [&] {
    // The error is read before the rollback, which would replace the connection's last message.
    Error error(sqlite3_errmsg(db_));
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return Fail(std::move(error));
  };
  // IMMEDIATE takes the write lock at once, so no other connection to the file can change the
  // counter between the update and the insert that reads it.
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
  if (sqlite3_exec(db_, "UPDATE central_version SET version = version + 1", nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail();
  sqlite3_stmt* raw = nullptr;
  // "WHERE true" is there for SQLite's parser, which could otherwise take ON CONFLICT after a
  // SELECT for a join condition. The coalesce keeps the old columns when a delete binds null,
  // while a put replaces them and clears the deleted mark.
  if (sqlite3_prepare_v2(db_,
                         "INSERT INTO central_rows (table_name, key_value, columns, version, deleted) "
                         "SELECT ?1, ?2, ?3, version, ?4 FROM central_version WHERE true ON CONFLICT (table_name, key_value) DO "
                         "UPDATE SET columns = coalesce(excluded.columns, columns), version = excluded.version, "
                         "deleted = excluded.deleted RETURNING version",
                         -1, &raw, nullptr) != SQLITE_OK) {
    return fail();
  }
  Statement statement(raw, &sqlite3_finalize);
  sqlite3_bind_text(raw, 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 2, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  if (columns) {
    sqlite3_bind_text(raw, 3, columns->c_str(), static_cast<int>(columns->size()), SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_null(raw, 3);
  }
  sqlite3_bind_int(raw, 4, columns ? 0 : 1);
  if (sqlite3_step(raw) != SQLITE_ROW) return fail();
  const int64_t version = sqlite3_column_int64(raw, 0);
  // The statement has stopped on its RETURNING row and is still active; it must be finalized
  // first, or SQLite refuses the COMMIT.
  statement.reset();
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
  return version;
}

// Deleted rows count as changes too, so a table whose only news is a deletion is listed. The
// comparison is strict: a caller already at version 6 isn't told about 6 again.
Result<std::vector<std::string>> ReferenceTables::ChangedTables(int64_t version) {
  std::lock_guard lock(mutex_);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT DISTINCT table_name FROM central_rows WHERE version > ?1 ORDER BY table_name",
                         -1, &raw, nullptr) != SQLITE_OK) {
    return Fail(sqlite3_errmsg(db_));
  }
  Statement statement(raw, &sqlite3_finalize);
  sqlite3_bind_int64(raw, 1, version);
  std::vector<std::string> names;
  int step;
  while ((step = sqlite3_step(raw)) == SQLITE_ROW)
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
  if (step != SQLITE_DONE) return Fail(sqlite3_errmsg(db_));
  return names;
}

// Calls `visit` for one message at a time with the mutex held, so `visit` must not call back into
// this object, and writers wait until it is done. Take A at version 3, B deleted at 5 and C at 7.
// A request from 4 gets B's delete, then C's statements; a request with -1 gets A and C. Each
// message carries 7. If nothing matches, `visit` isn't called at all.
Result<void> ReferenceTables::ForEachRowSince(const synpb::UpdateTableMsg& request,
                                              const std::function<bool(const synpb::BaseSqlMsg&)>& visit) {
  std::lock_guard lock(mutex_);
  const bool whole = request.curverion() == -1;
  const std::string where = whole ? " FROM central_rows WHERE table_name = ?1"
                                  : " FROM central_rows WHERE table_name = ?1 AND version > ?2";
  auto prepare = [&](const std::string& sql) -> Result<Statement> {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) return Fail(sqlite3_errmsg(db_));
    sqlite3_bind_text(raw, 1, request.tablename().c_str(), static_cast<int>(request.tablename().size()),
                      SQLITE_TRANSIENT);
    // The statement for a whole copy has no second parameter to bind.
    if (!whole) sqlite3_bind_int64(raw, 2, request.curverion());
    return Statement(raw, &sqlite3_finalize);
  };
  // Every message carries the highest version sent, known before the first one goes out.
  auto highestQuery = prepare("SELECT coalesce(max(version), 0)" + where);
  if (!highestQuery) return std::unexpected(highestQuery.error());
  if (sqlite3_step(highestQuery->get()) != SQLITE_ROW) return Fail(sqlite3_errmsg(db_));
  const int64_t highest = sqlite3_column_int64(highestQuery->get(), 0);

  auto rows = prepare("SELECT key_value, columns, deleted" + where + " ORDER BY version");
  if (!rows) return std::unexpected(rows.error());
  sqlite3_stmt* raw = rows->get();
  int step;
  while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
    const std::string key = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    const bool deleted = sqlite3_column_int(raw, 2) != 0;
    if (deleted && whole) continue;  // a full copy holds only the rows that exist
    synpb::BaseSqlMsg message;
    if (deleted) {
      message.set_keyvalue(KeyLiteral(key, request.keycoltype()));
      message.set_deletesql("delete from " + request.tablename() + " where " + request.keycolname() + " = " +
                            KeyLiteral(key, request.keycoltype()));
    } else {
      // Parsing with exceptions off gives a discarded value for bad JSON, which ends the read with
      // an error.
      auto columns =
          nlohmann::ordered_json::parse(reinterpret_cast<const char*>(sqlite3_column_text(raw, 1)), nullptr, false);
      if (columns.is_discarded()) return Fail("unreadable columns of " + request.tablename() + " row " + key);
      message = RowMessage(request, key, columns);
    }
    message.set_tablename(request.tablename());
    message.set_keycolname(request.keycolname());
    message.set_keycoltype(request.keycoltype());
    message.set_maxverion(highest);
    // A visitor that returns false ends the read early, and that counts as success.
    if (!visit(message)) return {};
  }
  if (step != SQLITE_DONE) return Fail(sqlite3_errmsg(db_));
  return {};
}

Result<std::vector<synpb::BaseSqlMsg>> ReferenceTables::RowsSince(const synpb::UpdateTableMsg& request) {
  std::vector<synpb::BaseSqlMsg> messages;
  // The visitor always goes on, so the list is complete on success; after an error the messages
  // read so far are dropped.
  auto read = ForEachRowSince(request, [&](const synpb::BaseSqlMsg& message) {
    messages.push_back(message);
    return true;
  });
  if (!read) return std::unexpected(read.error());
  return messages;
}

}  // namespace orvik::central
