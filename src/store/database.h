#pragma once
// The shop database: a pool of SQL Server connections over ODBC, and transactions on it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "store/db_value.h"
#include "store/odbc_connection.h"

namespace orvik {

struct DbRows {
  std::vector<DbColumn> columns;
  std::vector<std::vector<DbValue>> rows;
};

// Where statements run: the pooled handle or a transaction opened on it.
// "?" placeholders take the arguments in order; a list argument expands for "in (?)", and an
// empty list runs nothing (a query yields no rows, a statement affects none).
class DbTransaction;

class DbSession {
 public:
  virtual ~DbSession() = default;
  Result<int64_t> Exec(std::string_view sql, const DbArgs& args = {});
  Result<void> Query(std::string_view sql, const DbArgs& args, const DbRowVisitor& visit);
  Result<DbRows> QueryRows(std::string_view sql, const DbArgs& args = {});

  // A transaction on a connection of its own, with this session's statement time-out. A
  // transaction opens none within itself.
  virtual Result<std::unique_ptr<DbTransaction>> BeginTransaction();

 protected:
  // Runs on one connection with the placeholders already expanded.
  virtual Result<int64_t> ExecExpanded(std::string_view sql, const DbArgs& args) = 0;
  virtual Result<void> QueryExpanded(std::string_view sql, const DbArgs& args, const DbRowVisitor& visit) = 0;
};

// Every statement has a time-out: one still running then is cancelled and fails, so a statement
// held up by a lock or a stalled server never blocks its job for good.
inline constexpr std::chrono::seconds kStatementTimeout{60};
// Migration scripts may rebuild large tables.
inline constexpr std::chrono::seconds kMigrationStatementTimeout{1800};

struct PoolLimits {
  size_t maxOpen = 5;
  size_t maxIdle = 1;
  std::chrono::seconds maxLifetime{300};
  std::chrono::seconds statementTimeout = kStatementTimeout;
};

class Database : public DbSession {
 public:
  Database() = default;
  ~Database() override;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens the pool and checks with one exchange that the server answers.
  Result<void> Open(const std::string& connectionString, PoolLimits limits = {});
  void Close();
  bool IsOpen() const;

  // A transaction holds one connection until it is committed or rolled back. Its statements
  // have the pool's time-out, or the one given.
  Result<std::unique_ptr<DbTransaction>> Begin();
  Result<std::unique_ptr<DbTransaction>> Begin(std::chrono::seconds statementTimeout);
  Result<std::unique_ptr<DbTransaction>> BeginTransaction() override;

  // Pool figures, for tests and benchmarks.
  size_t OpenConnections() const;
  size_t IdleConnections() const;

 protected:
  Result<int64_t> ExecExpanded(std::string_view sql, const DbArgs& args) override;
  Result<void> QueryExpanded(std::string_view sql, const DbArgs& args, const DbRowVisitor& visit) override;

 private:
  friend class DbTransaction;
  friend class DbWithTimeout;
  struct Pooled {
    std::unique_ptr<OdbcConnection> connection;
    std::chrono::steady_clock::time_point openedAt;
  };
  // Waits while all connections are busy.
  Result<Pooled> Acquire();
  // Keeps the connection idle when it is healthy, young and an idle place is free.
  void Release(Pooled pooled);
  std::chrono::seconds StatementTimeout() const;
  Result<int64_t> ExecPooled(std::string_view sql, const DbArgs& args, std::chrono::seconds timeout);
  Result<void> QueryPooled(std::string_view sql, const DbArgs& args, const DbRowVisitor& visit,
                           std::chrono::seconds timeout);

  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::string connectionString_;
  PoolLimits limits_;
  std::deque<Pooled> idle_;
  size_t open_ = 0;
  bool isOpen_ = false;
};

// The pool's connections with another statement time-out, for work known to take long.
class DbWithTimeout : public DbSession {
 public:
  DbWithTimeout(Database& db, std::chrono::seconds statementTimeout) : db_(db), timeout_(statementTimeout) {}
  Result<std::unique_ptr<DbTransaction>> BeginTransaction() override;

 protected:
  Result<int64_t> ExecExpanded(std::string_view sql, const DbArgs& args) override;
  Result<void> QueryExpanded(std::string_view sql, const DbArgs& args, const DbRowVisitor& visit) override;

 private:
  Database& db_;
  std::chrono::seconds timeout_;
};

class DbTransaction : public DbSession {
 public:
  ~DbTransaction() override;  // rolls back what was neither committed nor rolled back
  Result<void> Commit();
  Result<void> Rollback();

 protected:
  Result<int64_t> ExecExpanded(std::string_view sql, const DbArgs& args) override;
  Result<void> QueryExpanded(std::string_view sql, const DbArgs& args, const DbRowVisitor& visit) override;

 private:
  friend class Database;
  DbTransaction(Database& db, Database::Pooled pooled) : db_(db), pooled_(std::move(pooled)) {}
  Result<void> End(bool commit);

  Database& db_;
  Database::Pooled pooled_;  // keeps the time-out it was given at Begin
  bool done_ = false;
};

// The one process-wide handle over the shop database.
extern Database& Db;

}  // namespace orvik
