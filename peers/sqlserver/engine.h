#pragma once
// The emulator's SQL engine: T-SQL in, SQL Server-shaped results out, SQLite underneath.
// The TDS layer (tds_*.cpp) only speaks the protocol; everything about statements lives here.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace emu {

// SQL Server column types, as declared; they decide the TDS type a value travels as.
enum class SqlType {
  Bit, TinyInt, SmallInt, Int, BigInt,
  Real, Float,
  Decimal, Numeric, Money, SmallMoney,
  Char, VarChar, Text, NChar, NVarChar, NText,
  Date, Time, DateTime, DateTime2, SmallDateTime, DateTimeOffset,
  Binary, VarBinary, Image,
  UniqueIdentifier,
};

struct ColumnType {
  SqlType type = SqlType::NVarChar;
  int length = 0;      // characters for (n)char/(n)varchar, bytes for binary; -1 = max
  int precision = 0;   // decimal/numeric; fractional-second digits for time/datetime2/datetimeoffset
  int scale = 0;       // decimal/numeric
  bool nullable = true;
};

// A value as the engine hands it over. Canonical text forms:
//   decimal/numeric/money: "-12.3400" (scale digits after the point)
//   date "2024-01-05", time "10:20:30.1234567", datetime/datetime2/smalldatetime
//   "2024-01-05 10:20:30.123" (as many fraction digits as stored), datetimeoffset
//   "2024-01-05 10:20:30.1234567 +08:00", uniqueidentifier "6F9619FF-8B86-D011-B42D-00C04FC964FF".
// Integers and bit travel as int64, real/float as double, binary as Bytes.
using Bytes = std::vector<uint8_t>;
using Value = std::variant<std::monostate, int64_t, double, std::string, Bytes>;

struct Column {
  std::string name;
  ColumnType type;
};

struct ResultSet {
  std::vector<Column> columns;
  std::vector<std::vector<Value>> rows;
};

// An error as SQL Server reports it (ERROR token fields).
struct SqlError {
  int number = 0;
  int state = 1;
  int severity = 16;
  std::string message;
  int line = 1;
};

// One statement's outcome: a result set (select) and/or a row count (DONE_COUNT), or the error
// that ended this statement alone (a duplicate key, a NULL into NOT NULL): the batch went on.
struct StatementResult {
  std::optional<ResultSet> resultSet;
  std::optional<int64_t> rowCount;
  std::optional<SqlError> error;
};

struct BatchResult {
  std::vector<StatementResult> statements;  // those that ran, in order
  std::optional<SqlError> error;            // the error that ended the batch, if any
  bool cancelled = false;                   // the client cancelled; what followed did not run

  // The first error of the batch, whether it ended one statement or the whole batch.
  const SqlError* FirstError() const {
    for (const auto& statement : statements)
      if (statement.error) return &*statement.error;
    return error ? &*error : nullptr;
  }
};

// A typed parameter of an RPC call ("@P1", declared type, value).
struct Param {
  std::string name;
  ColumnType type;
  Value value;
};

// How a statement that waits (WAITFOR) learns that its client has cancelled it.
class CancelWatch {
 public:
  virtual ~CancelWatch() = default;
  // Waits until `deadline`; true as soon as the client cancels or leaves.
  virtual bool WaitForCancel(std::chrono::steady_clock::time_point deadline) = 0;
};

// Isolation levels as SET TRANSACTION ISOLATION LEVEL and transaction-manager requests name them.
enum class IsolationLevel { ReadUncommitted, ReadCommitted, RepeatableRead, Serializable, Snapshot };

// One connection's state: current database, open transaction.
class Session {
 public:
  virtual ~Session() = default;
  // Runs a batch (several statements allowed). Parameters are referenced by name in the text.
  virtual BatchResult Execute(std::string_view sql, const std::vector<Param>& params = {}) = 0;
  // Transaction-manager requests and BEGIN/COMMIT/ROLLBACK TRAN in batches share this state.
  // `name` is the transaction's own (ROLLBACK TRAN name rolls it back); a nested BEGIN keeps it.
  virtual std::optional<SqlError> Begin(const std::string& name) = 0;
  virtual std::optional<SqlError> Commit() = 0;
  virtual std::optional<SqlError> Rollback() = 0;
  // Savepoints: SAVE TRANSACTION and ROLLBACK TRANSACTION name, also as transaction-manager requests.
  // Rolling back to a name that is no savepoint rolls back the whole transaction when the name is
  // the transaction's own (or empty).
  virtual std::optional<SqlError> Save(const std::string& name) = 0;
  virtual std::optional<SqlError> RollbackTo(const std::string& name) = 0;
  virtual bool InTransaction() const = 0;
  // How the transaction that ended last ended: rolled back (by request, by an error under
  // XACT_ABORT, by a failed commit) or committed.
  virtual bool LastTransactionRolledBack() const = 0;
  // A transaction descriptor that changes with each new transaction (for ENVCHANGE).
  virtual uint64_t TransactionId() const = 0;
  virtual std::string Database() const = 0;
  // Where waiting statements look for a cancel; without one they wait their full time.
  virtual void WatchForCancel(CancelWatch* watch) = 0;
  // @@SPID, as the connection's packets carry it.
  virtual void SetProcessId(int64_t processId) = 0;
  virtual void SetIsolationLevel(IsolationLevel level) = 0;
};

class Engine {
 public:
  virtual ~Engine() = default;
  // Opens the store, running the optional init script (T-SQL) once on a fresh file.
  static std::unique_ptr<Engine> Open(const std::string& dbFile, const std::string& databaseName);
  virtual std::unique_ptr<Session> NewSession() = 0;
  virtual std::optional<SqlError> RunInitScript(std::string_view tsql) = 0;
};

}  // namespace emu
