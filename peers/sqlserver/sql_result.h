#pragma once
// Builds SQL Server-shaped result sets from SQLite statements: declared column types, canonical
// values, and no names for unnamed expressions.
#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "engine.h"
#include "sql_translate.h"

namespace emu {

class ResultBuilder {
 public:
  ResultBuilder(sqlite3* db, sqlite3_stmt* stmt, const ResultTypeHints& hints);
  void AddCurrentRow();
  ResultSet Finish();

 private:
  sqlite3_stmt* stmt_;
  std::vector<Column> columns_;
  std::vector<bool> known_;  // type known before seeing values
  std::vector<std::vector<Value>> rows_;
};

}  // namespace emu
