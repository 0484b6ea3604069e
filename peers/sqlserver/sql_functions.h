#pragma once
// The functions and the collation the translated statements call inside SQLite.
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine.h"
#include "sql_identity_counters.h"

namespace emu {

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// What the functions of one connection share with its session.
struct FunctionContext {
  std::string databaseName;
  // The values last converted per column: they name the duplicate key of a failed insert.
  std::map<std::string, Value, CaseInsensitiveLess> lastValues;
  // Identity counters of the shared tables (the engine's) and of the session's #tables.
  IdentityCounters* sharedIdentities = nullptr;
  IdentityCounters sessionIdentities;
  bool changeTrackingTouched = false;  // a tracked table changed in the current transaction
  // What @@TRANCOUNT, @@ROWCOUNT, @@ERROR, @@IDENTITY and @@SPID read.
  int64_t trancount = 0;
  int64_t rowcount = 0;
  int64_t lastError = 0;
  std::optional<int64_t> identity;
  int64_t processId = 52;  // @@SPID
};

// Registers the collations "MSSQL" (case-insensitive, trailing blanks ignored) and "EMUDATE"
// (date and time texts by the moment they name), and the emu_* functions on a connection, those
// of exact decimals (sql_decimal.h) among them.
void RegisterFunctions(sqlite3* db, FunctionContext* context);

// Errors raised inside functions travel through SQLite as text: this raises one, and
// DecodeFunctionError reads it back.
void ResultFunctionError(sqlite3_context* ctx, const SqlError& error);
std::optional<SqlError> DecodeFunctionError(std::string_view sqliteMessage);

// Compares as the MSSQL collation does.
int CompareNoCase(std::string_view a, std::string_view b);

}  // namespace emu
