#include "store/database.h"

#include "store/placeholders.h"

namespace orvik {

// Never destroyed: job threads may still use it while the process ends.
Database& Db = *new Database;

Result<std::unique_ptr<DbTransaction>> DbSession::BeginTransaction() {
  return Fail("sql: a transaction cannot be opened within a transaction");
}

// An empty list argument ends here with 0 rows affected, before a connection is taken.
Result<int64_t> DbSession::Exec(std::string_view sql, const DbArgs& args) {
  auto expanded = ExpandPlaceholders(sql, args);
  if (!expanded) return std::unexpected(expanded.error());
  if (expanded->emptyList) return 0;
  return ExecExpanded(expanded->sql, expanded->args);
}

Result<void> DbSession::Query(std::string_view sql, const DbArgs& args, const DbRowVisitor& visit) {
  auto expanded = ExpandPlaceholders(sql, args);
  if (!expanded) return std::unexpected(expanded.error());
  if (expanded->emptyList) return {};
  return QueryExpanded(expanded->sql, expanded->args, visit);
}

Result<DbRows> DbSession::QueryRows(std::string_view sql, const DbArgs& args) {
  DbRows out;
  auto done = Query(sql, args, [&](const std::vector<DbColumn>& columns, const std::vector<DbValue>& row) {
    // Columns are taken from the first row visited, so a result without rows leaves them empty as
    // well.
    if (out.columns.empty()) out.columns = columns;
    out.rows.push_back(row);
    return true;
  });
  if (!done) return std::unexpected(done.error());
  return out;
}

Database::~Database() { Close(); }

Result<void> Database::Open(const std::string& connectionString, PoolLimits limits) {
  // Reopening first drops the idle connections of the earlier connection string.
  Close();
  {
    std::lock_guard lock(mutex_);
    connectionString_ = connectionString;
    limits_ = limits;
    isOpen_ = true;
  }
  // Runs after the lock is released, because Exec locks the same mutex in Acquire. If the server
  // does not answer, the pool is closed again.
  auto answered = Exec("select 1");
  if (!answered) {
    Close();
    return std::unexpected(answered.error());
  }
  return {};
}

void Database::Close() {
  // Declared outside the locked block so that the idle connections are closed after the mutex is
  // free.
  std::deque<Pooled> closing;
  {
    std::lock_guard lock(mutex_);
    isOpen_ = false;
    // Borrowed connections stay counted until Release, which sees isOpen_ false and drops them.
    open_ -= idle_.size();
    closing.swap(idle_);
  }
  // Wakes all waiters in Acquire so that they find the pool closed and fail instead of waiting on.
  returned_.notify_all();
}

bool Database::IsOpen() const {
  std::lock_guard lock(mutex_);
  return isOpen_;
}

size_t Database::OpenConnections() const {
  std::lock_guard lock(mutex_);
  return open_;
}

size_t Database::IdleConnections() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

// Takes the longest-idle connection that is still young enough, else opens a new one while below
// maxOpen, else waits. After each wait the loop checks everything again, since another thread may
// have been faster or the pool may have closed.
Result<Database::Pooled> Database::Acquire() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!isOpen_) return Fail("sql: database is closed");
    auto now = std::chrono::steady_clock::now();
    while (!idle_.empty()) {
      Pooled pooled = std::move(idle_.front());
      idle_.pop_front();
      // With a lifetime of 300 seconds, a connection opened 299 seconds ago is reused and one
      // opened 300 seconds ago is retired.
      if (now - pooled.openedAt < limits_.maxLifetime) return pooled;
      --open_;  // retired: closed when `pooled` goes out of scope
    }
    if (open_ < limits_.maxOpen) break;
    returned_.wait(lock);
  }
  // The place is reserved before unlocking, so threads connecting at the same time cannot exceed
  // maxOpen. A failed connect gives it back and wakes one waiter.
  ++open_;
  std::string connectionString = connectionString_;
  lock.unlock();
  auto connection = OdbcConnection::Open(connectionString);
  if (!connection) {
    lock.lock();
    --open_;
    lock.unlock();
    returned_.notify_one();
    return std::unexpected(connection.error());
  }
  return Pooled{std::move(*connection), std::chrono::steady_clock::now()};
}

void Database::Release(Pooled pooled) {
  {
    std::lock_guard lock(mutex_);
    // With maxIdle 1, a second connection returned while one is idle is closed. A kept connection
    // leaves open_ unchanged, as idle ones count too.
    bool keep = isOpen_ && pooled.connection->Healthy() && idle_.size() < limits_.maxIdle &&
                std::chrono::steady_clock::now() - pooled.openedAt < limits_.maxLifetime;
    if (keep) {
      idle_.push_back(std::move(pooled));
    } else {
      --open_;
    }
  }
  returned_.notify_one();
  // A connection not kept closes here, outside the lock.
}

std::chrono::seconds Database::StatementTimeout() const {
  std::lock_guard lock(mutex_);
  return limits_.statementTimeout;
}

Result<int64_t> Database::ExecExpanded(std::string_view sql, const DbArgs& args) {
  return ExecPooled(sql, args, StatementTimeout());
}

Result<void> Database::QueryExpanded(std::string_view sql, const DbArgs& args, const DbRowVisitor& visit) {
  return QueryPooled(sql, args, visit, StatementTimeout());
}

Result<int64_t> Database::ExecPooled(std::string_view sql, const DbArgs& args, std::chrono::seconds timeout) {
  auto pooled = Acquire();
  if (!pooled) return std::unexpected(pooled.error());
  // Set on each borrow, since the connection may come from a caller with another timeout.
  pooled->connection->SetQueryTimeout(timeout);
  auto result = pooled->connection->Exec(sql, args);
  Release(std::move(*pooled));
  return result;
}

Result<void> Database::QueryPooled(std::string_view sql, const DbArgs& args, const DbRowVisitor& visit,
                                   std::chrono::seconds timeout) {
  auto pooled = Acquire();
  if (!pooled) return std::unexpected(pooled.error());
  pooled->connection->SetQueryTimeout(timeout);
  // The connection stays borrowed while visit runs, so a statement the visitor sends to the same
  // pool needs a second one.
  auto result = pooled->connection->Query(sql, args, visit);
  Release(std::move(*pooled));
  return result;
}

Result<std::unique_ptr<DbTransaction>> Database::Begin() { return Begin(StatementTimeout()); }

Result<std::unique_ptr<DbTransaction>> Database::BeginTransaction() { return Begin(); }

Result<std::unique_ptr<DbTransaction>> Database::Begin(std::chrono::seconds statementTimeout) {
  auto pooled = Acquire();
  if (!pooled) return std::unexpected(pooled.error());
  pooled->connection->SetQueryTimeout(statementTimeout);
  // Without auto-commit, the statements that follow form one transaction until End.
  if (auto off = pooled->connection->SetAutoCommit(false); !off) {
    Release(std::move(*pooled));
    return std::unexpected(off.error());
  }
  // Plain new, because the private constructor is open to Database as a friend but not to
  // make_unique.
  return std::unique_ptr<DbTransaction>(new DbTransaction(*this, std::move(*pooled)));
}

Result<std::unique_ptr<DbTransaction>> DbWithTimeout::BeginTransaction() { return db_.Begin(timeout_); }

Result<int64_t> DbWithTimeout::ExecExpanded(std::string_view sql, const DbArgs& args) {
  return db_.ExecPooled(sql, args, timeout_);
}

Result<void> DbWithTimeout::QueryExpanded(std::string_view sql, const DbArgs& args, const DbRowVisitor& visit) {
  return db_.QueryPooled(sql, args, visit, timeout_);
}

DbTransaction::~DbTransaction() {
  if (!done_) (void)End(false);  // nobody is left to tell; the connection is closed either way
}

Result<void> DbTransaction::Commit() { return End(true); }
Result<void> DbTransaction::Rollback() { return End(false); }

Result<void> DbTransaction::End(bool commit) {
  if (done_) return Fail("sql: transaction has already been committed or rolled back");
  // Set before anything can fail, so a second call or the destructor does not touch the connection
  // once it has been moved away.
  done_ = true;
  auto ended = pooled_.connection->EndTransaction(commit);
  // Restored before Release, even after a failed commit, because the next borrower expects each
  // statement to commit by itself.
  auto restored = pooled_.connection->SetAutoCommit(true);
  db_.Release(std::move(pooled_));
  if (!ended) return ended;
  // An error from here comes after a successful commit or rollback, which stands.
  return restored;
}

Result<int64_t> DbTransaction::ExecExpanded(std::string_view sql, const DbArgs& args) {
  // After End, pooled_ no longer holds a connection.
  if (done_) return Fail("sql: transaction has already been committed or rolled back");
  return pooled_.connection->Exec(sql, args);
}

Result<void> DbTransaction::QueryExpanded(std::string_view sql, const DbArgs& args, const DbRowVisitor& visit) {
  if (done_) return Fail("sql: transaction has already been committed or rolled back");
  return pooled_.connection->Query(sql, args, visit);
}

}  // namespace orvik
