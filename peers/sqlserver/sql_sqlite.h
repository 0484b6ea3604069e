#pragma once
// Thin RAII helpers over the SQLite C API.
#include <sqlite3.h>

#include <string>
#include <string_view>

#include "engine.h"

namespace emu {

class SqliteStatement {
 public:
  SqliteStatement() = default;
  SqliteStatement(sqlite3* db, std::string_view sql);  // check ok() afterwards
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  SqliteStatement& Bind(int index, int64_t value);
  SqliteStatement& Bind(int index, std::string_view value);
  SqliteStatement& Bind(int index, const std::string& value) { return Bind(index, std::string_view(value)); }
  SqliteStatement& Bind(int index, const char* value) { return Bind(index, std::string_view(value)); }
  SqliteStatement& Bind(int index, const Value& value);
  static void BindTo(sqlite3_stmt* stmt, int index, const Value& value);
  int Step() { return sqlite3_step(stmt_); }
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs statements without results; returns SQLite's error text or "" on success.
std::string SqliteExec(sqlite3* db, std::string_view sql);

// "name" with embedded quotes doubled.
std::string QuoteName(std::string_view name);
// 'text' with embedded quotes doubled.
std::string QuoteText(std::string_view text);

}  // namespace emu
