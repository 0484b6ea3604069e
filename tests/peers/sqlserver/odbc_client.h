#pragma once
// A small ODBC client for the emulator's tests: the FreeTDS driver through unixODBC, results
// read back as texts exactly as the driver converts them.
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace orvik::test {

struct OdbcDiagnostic {
  std::string state;
  int native = 0;
  std::string message;
};

class OdbcError : public std::runtime_error {
 public:
  explicit OdbcError(std::vector<OdbcDiagnostic> diagnostics);
  const std::vector<OdbcDiagnostic>& diagnostics() const { return diagnostics_; }
  int native() const { return diagnostics_.empty() ? 0 : diagnostics_.front().native; }
  std::string state() const { return diagnostics_.empty() ? "" : diagnostics_.front().state; }

 private:
  std::vector<OdbcDiagnostic> diagnostics_;
};

struct OdbcColumn {
  std::string name;
  SQLSMALLINT sqlType = 0;
  SQLULEN size = 0;
  SQLSMALLINT decimalDigits = 0;
};

using OdbcRow = std::vector<std::optional<std::string>>;

struct OdbcResultSet {
  std::vector<OdbcColumn> columns;
  std::vector<OdbcRow> rows;
};

struct OdbcResult {
  std::vector<OdbcResultSet> sets;
  std::vector<SQLLEN> rowCounts;  // SQLRowCount after each result that had no columns
};

// Parameter values and how they are bound: text as SQL_C_CHAR (varchar) or SQL_C_WCHAR (nvarchar).
// Values beyond 4000 characters / 8000 bytes are bound as the LONG types: the driver cuts
// anything bound as a plain VARCHAR/VARBINARY to those lengths.
struct NarrowText { std::string utf8; };
struct WideText { std::string utf8; };
struct Binary { std::vector<uint8_t> bytes; };
struct Decimal { std::string text; int precision; int scale; };
using OdbcParam = std::variant<std::monostate, int64_t, double, NarrowText, WideText, Binary, Decimal, SQL_TIMESTAMP_STRUCT>;

class OdbcConnection {
 public:
  explicit OdbcConnection(const std::string& connectionString);
  ~OdbcConnection();
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  OdbcResult Execute(const std::string& sql, const std::vector<OdbcParam>& params = {});
  // Starts a query and reads only `rows` rows before closing the cursor (the driver cancels).
  std::vector<OdbcRow> FetchFirst(const std::string& sql, size_t rows);
  // Statements made from now on give up after this many seconds (0: never), as
  // SQL_ATTR_QUERY_TIMEOUT makes the driver cancel them.
  void SetQueryTimeout(SQLULEN seconds) { queryTimeoutSeconds_ = seconds; }
  void SetAutocommit(bool on);
  void Commit();
  void Rollback();
  std::string Info(SQLUSMALLINT what);
  SQLHDBC handle() const { return dbc_; }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLULEN queryTimeoutSeconds_ = 0;
};

}  // namespace orvik::test
