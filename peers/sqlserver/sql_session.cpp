#include "sql_session.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <thread>
#include <unordered_map>

#include "sql_batch.h"
#include "sql_catalog.h"
#include "sql_ddl.h"
#include "sql_error.h"
#include "sql_error_map.h"
#include "sql_functions.h"
#include "sql_locks.h"
#include "sql_procedures.h"
#include "sql_result.h"
#include "sql_sqlite.h"
#include "sql_translate.h"
#include "sql_type.h"
#include "sql_change_tracking.h"
#include "sql_waitfor.h"

namespace emu {

namespace {

// On reaching this size the cache is emptied as a whole; there is no order of use to evict by.
constexpr size_t kCachedStatements = 256;

// The tables a statement reads and writes, as SQLite found them when it compiled the statement.
struct TableUse {
  std::vector<std::string> reads, writes;
};

struct CachedStatement {
  Translation translation;
  SqliteStatement statement;
  TableUse tables;
  bool dirtyRead = false;  // WITH (NOLOCK) or (READUNCOMMITTED): reads without waiting
};

bool AsksForDirtyReads(const std::vector<Token>& tokens, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i)
    if (tokens[i].IsWord("NOLOCK") || tokens[i].IsWord("READUNCOMMITTED")) return true;
  return false;
}

class SessionImpl final : public Session, private ProcedureHost {
 public:
  SessionImpl(std::shared_ptr<EngineShared> shared, sqlite3* db)
      : shared_(std::move(shared)), db_(db), catalog_(db) {
    functions_.databaseName = shared_->databaseName;
    functions_.sharedIdentities = &shared_->identities;
    RegisterFunctions(db_, &functions_);
    generation_ = shared_->schemaGeneration.load();
    sqlite3_busy_handler(db_, &SessionImpl::OnBusy, this);
    sqlite3_set_authorizer(db_, &SessionImpl::OnCompile, this);
  }

  ~SessionImpl() override {
    shared_->locks.Release(Owner());
    if (sqliteOpen_) SqliteExec(db_, "ROLLBACK");
    cache_.clear();
    sqlite3_close_v2(db_);
  }

  BatchResult Execute(std::string_view sql, const std::vector<Param>& params) override {
    BatchResult result;
    RefreshIfSchemaChanged();
    std::vector<Token> tokens;
    std::string message;
    int line = 1;
    if (!Tokenize(sql, tokens, message, line)) {
      result.error = MakeError(105, 15, 1, message);
      result.error->line = line;
      return result;
    }
    std::vector<StatementNode> nodes;
    if (auto error = ParseBatch(tokens, nodes)) {
      result.error = error;
      return result;
    }
    // A lone statement is what clients send most; its translation and SQLite statement are kept.
    bool lone = nodes.size() == 1 && nodes[0].kind == StatementNode::Kind::Simple;
    if (!lone) {
      if (auto error = FirstSyntaxError(nodes, tokens, params)) {
        result.error = error;
        return result;
      }
    }
    cacheKey_ = lone ? CacheKey(sql, params) : std::string();
    returned_ = false;
    cancelled_ = false;
    for (const auto& node : nodes) {
      if (auto error = Run(node, tokens, params, result)) {
        result.error = error;
        functions_.lastError = error->number;
        // Under XACT_ABORT a run-time error takes the open transaction with it; a statement
        // that could not be compiled leaves the transaction as it was, as on SQL Server.
        if (xactAbort_ && InTransaction() && !errors::IsCompileError(*error)) Rollback();
        break;
      }
      if (returned_) break;
    }
    // A cancel under XACT_ABORT ends the transaction as an error would.
    if (result.cancelled && xactAbort_ && InTransaction()) Rollback();
    return result;
  }

  // A statement's translation depends on its parameters' types as well as on its text.
  static std::string CacheKey(std::string_view sql, const std::vector<Param>& params) {
    std::string key(sql);
    // The separator keeps the text and each type apart. Values are not part of the key, since they
    // are bound anew on each run.
    for (const auto& param : params) key += '\x1F' + EncodeType(param.type);
    return key;
  }

  std::optional<SqlError> Begin(const std::string& name) override {
    if (functions_.trancount == 0) {
      transactionId_ = shared_->nextTransactionId++;
      transactionName_ = name;
    }
    ++functions_.trancount;
    return std::nullopt;
  }

  // Only the outermost COMMIT writes: from depth 2 it just goes to 1, from 1 to 0 it finishes the
  // transaction. If that fails, the transaction is rolled back and over all the same.
  std::optional<SqlError> Commit() override {
    if (functions_.trancount == 0) return errors::CommitWithoutBegin();
    if (--functions_.trancount > 0) return std::nullopt;
    return FinishTransaction(true);
  }

  // Ends all nesting levels at once: depth 3 goes straight to 0.
  std::optional<SqlError> Rollback() override {
    if (functions_.trancount == 0) return errors::RollbackWithoutBegin();
    functions_.trancount = 0;
    return FinishTransaction(false);
  }

  std::optional<SqlError> Save(const std::string& name) override {
    if (functions_.trancount == 0)
      return MakeError(628, 16, 0, "Cannot issue SAVE TRANSACTION when there is no active transaction.");
    // A SAVEPOINT outside a transaction would make SQLite start one of its own that sqliteOpen_
    // knows nothing of. The write lock is therefore taken here, even if nothing has been written
    // yet.
    if (auto error = Prepare(true)) return error;
    if (auto error = Sqlite(("SAVEPOINT " + QuoteName(name)).c_str())) return error;
    savepoints_.push_back(name);
    return std::nullopt;
  }

  std::optional<SqlError> RollbackTo(const std::string& name) override {
    if (functions_.trancount == 0) return errors::RollbackWithoutBegin();
    // Searched from the newest, since a name can be set twice and SQLite also goes back to the
    // latest. With a, b, c set and a rollback to a, base() points at b, so b and c are erased and
    // a stays.
    auto savepoint = std::find(savepoints_.rbegin(), savepoints_.rend(), name);
    if (savepoint != savepoints_.rend()) {
      // The savepoint stays, as on SQL Server; those set after it are gone.
      savepoints_.erase(savepoint.base(), savepoints_.end());
      return Sqlite(("ROLLBACK TO " + QuoteName(name)).c_str());
    }
    // Savepoints come first; only when none has the name can it mean the transaction itself, and
    // then everything is rolled back.
    if (name.empty() || EqualsIgnoreCase(name, transactionName_)) return Rollback();
    return MakeError(6401, 16, 1, "Cannot roll back " + name + ". No transaction or savepoint of that name was found.");
  }

  bool InTransaction() const override { return functions_.trancount > 0; }
  bool LastTransactionRolledBack() const override { return lastEndRolledBack_; }
  uint64_t TransactionId() const override { return functions_.trancount > 0 ? transactionId_ : 0; }
  std::string Database() const override { return shared_->databaseName; }
  void WatchForCancel(CancelWatch* watch) override { cancelWatch_ = watch; }
  void SetProcessId(int64_t processId) override { functions_.processId = processId; }
  void SetIsolationLevel(IsolationLevel level) override {
    readUncommitted_ = level == IsolationLevel::ReadUncommitted || level == IsolationLevel::Snapshot;
  }

 private:
  // ---- ProcedureHost ----
  sqlite3* Connection() override { return db_; }
  Catalog& TableCatalog() override { return catalog_; }
  void RunNested(std::string_view sql, const std::vector<Param>& params, BatchResult& result) override {
    // Execute sets cacheKey_ for the nested text, so the outer batch's key is put aside and
    // restored afterwards.
    std::string savedKey = std::move(cacheKey_);
    BatchResult inner = Execute(sql, params);
    cacheKey_ = std::move(savedKey);
    for (auto& statement : inner.statements) result.statements.push_back(std::move(statement));
    result.error = inner.error;
    result.cancelled = inner.cancelled;
  }

  // Called at the start of a batch, before anything is looked up, so that no statement runs on a
  // translation made for an older schema.
  void RefreshIfSchemaChanged() {
    uint64_t generation = shared_->schemaGeneration.load();
    if (generation == generation_) return;
    generation_ = generation;
    cache_.clear();
    catalog_.Invalidate();
  }

  // This session drops its own cached state at once. Inside a user transaction other sessions
  // cannot see the new schema yet, so raising the shared generation waits for FinishTransaction.
  void SchemaChanged() {
    catalog_.Invalidate();
    cache_.clear();
    if (functions_.trancount > 0) schemaChangedInTransaction_ = true;
    else generation_ = ++shared_->schemaGeneration;
  }

  // ---- transactions ----

  std::optional<SqlError> Sqlite(const char* sql) {
    std::string message = SqliteExec(db_, sql);
    if (message.empty()) return std::nullopt;
    return Failure(sqlite3_errcode(db_), message, FailedStatement{});
  }

  SqlError Failure(int code, const std::string& message, const FailedStatement& statement) {
    if ((code & 0xFF) == SQLITE_BUSY) return LockError();
    return MapSqliteError(code, message, catalog_, statement);
  }

  // ---- locks ----

  uintptr_t Owner() const { return reinterpret_cast<uintptr_t>(this); }

  // A lock not granted in time: 1222 under SET LOCK_TIMEOUT, otherwise taken for a deadlock.
  SqlError LockError() const {
    return lockTimeoutMs_ >= 0 ? errors::LockTimeout() : errors::Deadlock(functions_.processId);
  }

  // SQLite's write lock, held by another session's transaction, is waited for as SQL Server
  // waits for a lock: until LOCK_TIMEOUT runs out or the client cancels.
  static int OnBusy(void* self, int attempt) {
    auto* session = static_cast<SessionImpl*>(self);
    if (attempt == 0) session->busyWait_.emplace(session->lockTimeoutMs_, session->cancelWatch_);
    return session->KeepWaiting(*session->busyWait_) ? 1 : 0;
  }

  bool KeepWaiting(LockWait& wait) {
    LockWait::Outcome outcome = wait.Pause();
    if (outcome == LockWait::Outcome::Cancelled) cancelled_ = true;
    return outcome == LockWait::Outcome::Waiting;
  }

  // Waits while another session's open transaction holds one of the tables.
  std::optional<SqlError> WaitForTables(const TableUse& use) {
    auto held = [&] {
      return shared_->locks.HeldByOther(Owner(), use.reads) || shared_->locks.HeldByOther(Owner(), use.writes);
    };
    if (!held()) return std::nullopt;
    LockWait wait(lockTimeoutMs_, cancelWatch_);
    while (held())
      if (!KeepWaiting(wait)) return LockError();
    return std::nullopt;
  }

  // Notes the tables of the statement SQLite is compiling, when asked to.
  static int OnCompile(void* self, int action, const char* first, const char* second, const char* database,
                       const char*) {
    auto* session = static_cast<SessionImpl*>(self);
    if (!session->collecting_) return SQLITE_OK;
    const char* table = action == SQLITE_ALTER_TABLE ? second : first;
    const char* schema = action == SQLITE_ALTER_TABLE ? first : database;
    // A read of no column (COUNT(*)) names no database.
    bool main = schema ? std::string_view(schema) == "main" : action == SQLITE_READ;
    if (!table || !main) return SQLITE_OK;
    std::string_view name(table);
    if (name.starts_with(kInternalPrefix) || name.starts_with("sqlite_")) return SQLITE_OK;
    std::vector<std::string>* into = nullptr;
    switch (action) {
      case SQLITE_READ: into = &session->collecting_->reads; break;
      case SQLITE_INSERT:
      case SQLITE_UPDATE:
      case SQLITE_DELETE:
      case SQLITE_ALTER_TABLE:
      case SQLITE_DROP_TABLE: into = &session->collecting_->writes; break;
      default: return SQLITE_OK;
    }
    if (std::find(into->begin(), into->end(), name) == into->end()) into->emplace_back(name);
    return SQLITE_OK;
  }

  // Keeps what the statement wrote locked to the end of the transaction.
  void HoldWritten(const TableUse& use) {
    if (sqliteOpen_ && !use.writes.empty()) shared_->locks.Hold(Owner(), use.writes);
  }

  // Before a statement: opens the SQLite transaction that a write needs. A user transaction
  // opens it at its first write only: until then its reads see what others committed, as under
  // READ COMMITTED, and an idle open transaction holds no lock.
  std::optional<SqlError> Prepare(bool writes) {
    if (!writes || sqliteOpen_) return std::nullopt;
    // IMMEDIATE takes the write lock now, where the busy timeout applies. A plain BEGIN would take
    // it at the first write, and a transaction that has already read can be refused there without
    // waiting.
    if (auto error = Sqlite("BEGIN IMMEDIATE")) return error;
    sqliteOpen_ = true;
    return std::nullopt;
  }

  // After a statement outside a user transaction: commits what Prepare opened.
  std::optional<SqlError> Complete(bool failed) {
    if (functions_.trancount > 0 || !sqliteOpen_) return std::nullopt;
    return FinishTransaction(!failed);
  }

  std::optional<SqlError> FinishTransaction(bool commit) {
    std::optional<SqlError> error;
    lastEndRolledBack_ = !commit;
    if (sqliteOpen_) {
      if (commit) {
        if (functions_.changeTrackingTouched) {
          std::string message = AdvanceChangeTrackingVersion(db_);
          if (!message.empty()) error = MakeError(40001, 16, 1, message);
        }
        if (!error) error = Sqlite("COMMIT");
        if (error) {
          SqliteExec(db_, "ROLLBACK");
          lastEndRolledBack_ = true;
        }
      } else {
        SqliteExec(db_, "ROLLBACK");
      }
    }
    sqliteOpen_ = false;
    shared_->locks.Release(Owner());
    savepoints_.clear();
    transactionName_.clear();
    functions_.changeTrackingTouched = false;
    if (schemaChangedInTransaction_) {
      schemaChangedInTransaction_ = false;
      catalog_.Invalidate();
      cache_.clear();
      generation_ = ++shared_->schemaGeneration;
    }
    return error;
  }

  // ---- statements ----

  std::optional<SqlError> Run(const StatementNode& node, const std::vector<Token>& tokens,
                              const std::vector<Param>& params, BatchResult& result) {
    switch (node.kind) {
      case StatementNode::Kind::Block:
        for (const auto& child : node.children) {
          if (auto error = Run(child, tokens, params, result)) return error;
          if (returned_) break;
        }
        return std::nullopt;
      case StatementNode::Kind::If: {
        bool condition = false;
        if (auto error = Condition(tokens, node.begin, node.end, params, condition)) return error;
        if (condition) return Run(node.children[0], tokens, params, result);
        if (node.children.size() > 1) return Run(node.children[1], tokens, params, result);
        return std::nullopt;
      }
      case StatementNode::Kind::Simple:
        break;
    }
    auto error = Simple(tokens, node.begin, node.end, params, result);
    if (cancelled_) {
      // The client cancelled a lock wait: the statement never ran, and the batch ends there.
      result.cancelled = true;
      returned_ = true;
      return std::nullopt;
    }
    if (error && error->line == 1 && node.begin < tokens.size()) error->line = tokens[node.begin].line;
    functions_.lastError = error ? error->number : 0;
    if (error && errors::EndsStatementOnly(*error) && !xactAbort_) {
      StatementResult failed;
      failed.error = std::move(error);
      result.statements.push_back(std::move(failed));
      return std::nullopt;
    }
    return error;
  }

  // A syntax error anywhere rejects the whole batch before any of it runs, as SQL Server compiles
  // a batch whole; so does a query naming a column its table lacks, bound as the batch begins
  // (a column an earlier ALTER of the batch would add is not there yet). A table the batch has
  // yet to create is resolved when its statement runs.
  std::optional<SqlError> FirstSyntaxError(const std::vector<StatementNode>& nodes, const std::vector<Token>& tokens,
                                           const std::vector<Param>& params) {
    for (const auto& node : nodes) {
      std::optional<SqlError> error;
      bool query = node.kind == StatementNode::Kind::If ||
                   (node.kind == StatementNode::Kind::Simple && IsDml(tokens[node.begin]));
      if (node.kind == StatementNode::Kind::If) error = ConditionSyntax(tokens, node.begin, node.end, params);
      else if (node.kind == StatementNode::Kind::Simple) error = StatementSyntax(tokens, node.begin, node.end, params);
      if (error && error->line == 1 && node.begin < tokens.size()) error->line = tokens[node.begin].line;
      if (error && (errors::IsSyntaxError(*error) || (query && errors::IsBindingError(*error)))) return error;
      if (node.kind != StatementNode::Kind::Simple)
        if (auto inner = FirstSyntaxError(node.children, tokens, params)) return inner;
    }
    return std::nullopt;
  }

  // What `Simple` would refuse as syntax, found without running anything.
  std::optional<SqlError> StatementSyntax(const std::vector<Token>& tokens, size_t begin, size_t end,
                                          const std::vector<Param>& params) {
    // Follows the order of tests in Simple, and the two must be changed together: a statement
    // known only to Simple would run alone but be refused as a syntax error in a larger batch.
    const Token& first = tokens[begin];
    TranslationContext context{catalog_, shared_->databaseName, params};
    if (IsDml(first)) {
      Translation translation;
      if (auto error = TranslateStatement(context, tokens, begin, end, translation)) return error;
      // Preparing the statement lets SQLite find what the translator let through, without
      // executing it.
      return Compiles(translation.sql);
    }
    if (IsSchemaStatement(first)) return CheckSchemaStatement(context, tokens, begin, end);
    if (first.IsWord("BEGIN") || first.IsWord("COMMIT") || first.IsWord("ROLLBACK") || first.IsWord("PRINT") ||
        first.IsWord("RETURN") || first.IsWord("DECLARE"))
      return std::nullopt;
    if (first.IsWord("SAVE")) {
      size_t nameAt = TransactionNameAt(tokens, begin, end);
      if (nameAt < end && tokens[nameAt].IsName()) return std::nullopt;
      return nameAt < end ? errors::IncorrectSyntax(tokens[nameAt].text) : errors::IncorrectSyntaxAtEnd();
    }
    if (first.IsWord("SET") || first.IsWord("USE"))
      return begin + 1 < end ? std::nullopt : std::optional<SqlError>(errors::IncorrectSyntaxAtEnd());
    if (first.IsWord("EXEC") || first.IsWord("EXECUTE")) return CheckProcedureCall(tokens, begin + 1, end, params);
    if (first.IsWord("WAITFOR")) {
      std::chrono::milliseconds wait;
      return ParseWaitFor(tokens, begin, end, params, wait);
    }
    if (begin == 0 && first.kind == TokenKind::Word) return CheckProcedureCall(tokens, begin, end, params);
    return errors::IncorrectSyntax(first.text);
  }

  // Builds the same SELECT as Condition, so that what compiles here is what runs later.
  std::optional<SqlError> ConditionSyntax(const std::vector<Token>& tokens, size_t begin, size_t end,
                                          const std::vector<Param>& params) {
    TranslationContext context{catalog_, shared_->databaseName, params};
    std::string expression;
    if (auto error = TranslateExpression(context, tokens, begin, end, expression)) return error;
    return Compiles("SELECT CASE WHEN " + expression + " THEN 1 ELSE 0 END");
  }

  std::optional<SqlError> Compiles(const std::string& sql) {
    SqliteStatement statement(db_, sql);
    if (statement.ok()) return std::nullopt;
    return Failure(sqlite3_errcode(db_), sqlite3_errmsg(db_), FailedStatement{});
  }

  // Where the name of BEGIN/COMMIT/ROLLBACK/SAVE [TRAN] name is.
  static size_t TransactionNameAt(const std::vector<Token>& tokens, size_t begin, size_t end) {
    // The result can equal `end`, so callers compare before they read. "BEGIN TRAN t" starting at
    // token 0 gives 2, a bare "COMMIT" gives 1, which is its end.
    bool tran = begin + 1 < end && (tokens[begin + 1].IsWord("TRAN") || tokens[begin + 1].IsWord("TRANSACTION") ||
                                    tokens[begin + 1].IsWord("WORK"));
    return tran ? begin + 2 : begin + 1;
  }

  static bool IsDml(const Token& first) {
    return first.IsWord("SELECT") || first.IsWord("INSERT") || first.IsWord("UPDATE") || first.IsWord("DELETE") ||
           first.IsWord("WITH") || first.IsSymbol("(");
  }

  std::optional<SqlError> Condition(const std::vector<Token>& tokens, size_t begin, size_t end,
                                    const std::vector<Param>& params, bool& value) {
    TranslationContext context{catalog_, shared_->databaseName, params};
    std::string expression;
    if (auto error = TranslateExpression(context, tokens, begin, end, expression)) return error;
    TableUse use;
    collecting_ = &use;
    SqliteStatement statement(db_, "SELECT CASE WHEN " + expression + " THEN 1 ELSE 0 END");
    collecting_ = nullptr;
    if (!statement.ok()) return Failure(sqlite3_errcode(db_), sqlite3_errmsg(db_), FailedStatement{});
    if (!readUncommitted_ && !AsksForDirtyReads(tokens, begin, end))
      if (auto error = WaitForTables(use)) return error;
    BindParams(statement.get(), params);
    int code = statement.Step();
    if (code != SQLITE_ROW)
      return Failure(code, sqlite3_errmsg(db_), FailedStatement{nullptr, &functions_, &shared_->databaseName});
    value = statement.Int(0) != 0;
    return std::nullopt;
  }

  std::optional<SqlError> Simple(const std::vector<Token>& tokens, size_t begin, size_t end,
                                 const std::vector<Param>& params, BatchResult& result) {
    const Token& first = tokens[begin];
    auto word = [&](size_t offset, std::string_view text) {
      return begin + offset < end && tokens[begin + offset].IsWord(text);
    };
    if (IsDml(first)) return Dml(tokens, begin, end, params, result);
    if (IsSchemaStatement(first)) return Schema(tokens, begin, end, params, result);
    // BEGIN TRAN [name], COMMIT [TRAN [name]], ROLLBACK [TRAN [name]], SAVE TRAN name.
    size_t nameAt = TransactionNameAt(tokens, begin, end);
    std::string name = nameAt < end && tokens[nameAt].IsName() ? tokens[nameAt].text : "";
    if (first.IsWord("BEGIN")) return Begin(name);
    if (first.IsWord("COMMIT")) return Commit();
    if (first.IsWord("ROLLBACK")) return name.empty() ? Rollback() : RollbackTo(name);
    if (first.IsWord("SAVE")) {
      if (name.empty()) return nameAt < end ? errors::IncorrectSyntax(tokens[nameAt].text) : errors::IncorrectSyntaxAtEnd();
      return Save(name);
    }
    if (first.IsWord("SET")) return Set(tokens, begin, end);
    if (first.IsWord("USE")) {
      if (begin + 1 >= end) return errors::IncorrectSyntaxAtEnd();
      if (!EqualsIgnoreCase(tokens[begin + 1].text, shared_->databaseName))
        return errors::DatabaseMissing(tokens[begin + 1].text);
      return std::nullopt;
    }
    if (first.IsWord("EXEC") || first.IsWord("EXECUTE")) {
      bool writes = IsProcedureWrite(tokens, begin + 1, end);
      if (auto error = Prepare(writes)) return error;
      auto error = RunProcedure(*this, tokens, begin + 1, end, params, result);
      if (auto commitError = Complete(error.has_value())) return commitError;
      return error;
    }
    if (first.IsWord("WAITFOR")) return WaitFor(tokens, begin, end, params, result);
    if (first.IsWord("PRINT")) return std::nullopt;
    if (first.IsWord("RETURN")) {
      returned_ = true;
      return std::nullopt;
    }
    if (word(0, "DECLARE")) return errors::Unsupported("variables (DECLARE)");
    // A batch that begins with a bare name calls the procedure of that name.
    if (begin == 0 && first.kind == TokenKind::Word) return RunProcedure(*this, tokens, begin, end, params, result);
    return errors::IncorrectSyntax(first.text);
  }

  // Holds the session as a lock or a slow disk would; a cancel from the client ends the wait and
  // the batch, and what ran before it stands.
  std::optional<SqlError> WaitFor(const std::vector<Token>& tokens, size_t begin, size_t end,
                                  const std::vector<Param>& params, BatchResult& result) {
    std::chrono::milliseconds wait;
    if (auto error = ParseWaitFor(tokens, begin, end, params, wait)) return error;
    // A cancel is no error: the batch stops through returned_, with the cancelled flag set. A wait
    // that runs its full time adds an empty result.
    if (!cancelWatch_) {
      std::this_thread::sleep_for(wait);
    } else if (cancelWatch_->WaitForCancel(std::chrono::steady_clock::now() + wait)) {
      result.cancelled = true;
      returned_ = true;
      return std::nullopt;
    }
    result.statements.push_back({});
    return std::nullopt;
  }

  std::optional<SqlError> Set(const std::vector<Token>& tokens, size_t begin, size_t end) {
    if (begin + 1 >= end) return errors::IncorrectSyntaxAtEnd();
    const Token& option = tokens[begin + 1];
    if (option.kind == TokenKind::Variable) return errors::Unsupported("variables (SET @name)");
    if (option.IsWord("NOCOUNT") && begin + 2 < end) {
      nocount_ = tokens[begin + 2].IsWord("ON");
      return std::nullopt;
    }
    if (option.IsWord("LOCK_TIMEOUT")) return SetLockTimeout(tokens, begin + 2, end);
    // SET TRANSACTION ISOLATION LEVEL: READ UNCOMMITTED and SNAPSHOT readers never wait for a
    // writer; the others wait as READ COMMITTED does.
    if (option.IsWord("TRANSACTION") && begin + 4 < end && tokens[begin + 2].IsWord("ISOLATION")) {
      bool uncommitted = begin + 5 < end && tokens[begin + 4].IsWord("READ") && tokens[begin + 5].IsWord("UNCOMMITTED");
      SetIsolationLevel(tokens[begin + 4].IsWord("SNAPSHOT") ? IsolationLevel::Snapshot
                        : uncommitted                        ? IsolationLevel::ReadUncommitted
                                                             : IsolationLevel::ReadCommitted);
      return std::nullopt;
    }
    if (option.IsWord("XACT_ABORT") && begin + 2 < end) {
      xactAbort_ = tokens[begin + 2].IsWord("ON");
      return std::nullopt;
    }
    // SET ANSI_..., TEXTSIZE, QUOTED_IDENTIFIER, DATEFORMAT, LOCK_TIMEOUT and the like: the
    // emulator behaves as SQL Server does under the settings clients ask for.
    return std::nullopt;
  }

  // SET LOCK_TIMEOUT milliseconds; -1 waits without end.
  std::optional<SqlError> SetLockTimeout(const std::vector<Token>& tokens, size_t at, size_t end) {
    bool negative = at < end && tokens[at].IsSymbol("-");
    if (negative) ++at;
    if (at >= end) return errors::IncorrectSyntaxAtEnd();
    const std::string& digits = tokens[at].text;
    int64_t value = 0;
    auto [rest, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (tokens[at].kind != TokenKind::Number || failed != std::errc() || rest != digits.data() + digits.size())
      return errors::IncorrectSyntax(digits);
    lockTimeoutMs_ = negative ? -value : value;
    if (lockTimeoutMs_ < -1) lockTimeoutMs_ = -1;
    return std::nullopt;
  }

  std::optional<SqlError> Schema(const std::vector<Token>& tokens, size_t begin, size_t end,
                                 const std::vector<Param>& params, BatchResult& result) {
    if (auto error = Prepare(true)) return error;
    TranslationContext context{catalog_, shared_->databaseName, params};
    // A savepoint keeps a failed schema statement from leaving half its work in a transaction.
    SqliteExec(db_, "SAVEPOINT emu_statement");
    // TRUNCATE TABLE starts the table's identity over at its seed.
    const TableInfo* truncated = tokens[begin].IsWord("TRUNCATE") ? catalog_.Find(tokens[end - 1].text) : nullptr;
    std::optional<std::pair<int64_t, bool>> restartIdentity;
    if (truncated) restartIdentity.emplace(truncated->objectId, IsSessionTable(truncated->name));
    TableUse use;
    collecting_ = &use;
    auto error = ExecuteSchemaStatement(db_, context, tokens, begin, end);
    collecting_ = nullptr;
    if (error) SqliteExec(db_, "ROLLBACK TO emu_statement");
    else HoldWritten(use);
    if (!error && restartIdentity)
      (restartIdentity->second ? functions_.sessionIdentities : shared_->identities).Reset(restartIdentity->first);
    SqliteExec(db_, "RELEASE emu_statement");
    SchemaChanged();
    if (auto commitError = Complete(error.has_value())) return commitError;
    if (error) return error;
    result.statements.push_back({});
    return std::nullopt;
  }

  // Matches parameters by name, ignoring case and with or without the "@": a Param named "id"
  // fills "@id". The first match wins, and a placeholder without one stays NULL, as SQLite treats
  // unbound parameters.
  void BindParams(sqlite3_stmt* statement, const std::vector<Param>& params) {
    int count = sqlite3_bind_parameter_count(statement);
    for (int i = 1; i <= count; ++i) {
      const char* name = sqlite3_bind_parameter_name(statement, i);
      if (!name) continue;
      std::string_view wanted(name);
      for (const auto& param : params) {
        std::string_view have = param.name;
        bool match = EqualsIgnoreCase(have, wanted) || (!have.empty() && have.front() != '@' &&
                                                        EqualsIgnoreCase(have, wanted.substr(1)));
        if (!match) continue;
        SqliteStatement::BindTo(statement, i, param.value);
        break;
      }
    }
  }

  std::optional<SqlError> Dml(const std::vector<Token>& tokens, size_t begin, size_t end,
                              const std::vector<Param>& params, BatchResult& result) {
    CachedStatement* cached = nullptr;
    std::unique_ptr<CachedStatement> uncached;
    if (!cacheKey_.empty()) {
      auto found = cache_.find(cacheKey_);
      if (found != cache_.end()) cached = found->second.get();
    }
    if (!cached) {
      auto entry = std::make_unique<CachedStatement>();
      TranslationContext context{catalog_, shared_->databaseName, params};
      if (auto error = TranslateStatement(context, tokens, begin, end, entry->translation)) return error;
      entry->dirtyRead = AsksForDirtyReads(tokens, begin, end);
      collecting_ = &entry->tables;
      entry->statement = SqliteStatement(db_, entry->translation.sql);
      collecting_ = nullptr;
      if (!entry->statement.ok())
        return Failure(sqlite3_errcode(db_), sqlite3_errmsg(db_),
                       FailedStatement{&entry->translation, &functions_, &shared_->databaseName});
      if (!cacheKey_.empty()) {
        // Statements with their values written in would fill the cache without end.
        if (cache_.size() >= kCachedStatements) cache_.clear();
        cached = entry.get();
        cache_[cacheKey_] = std::move(entry);
      } else {
        uncached = std::move(entry);
        cached = uncached.get();
      }
    }
    const Translation& translation = cached->translation;
    sqlite3_stmt* statement = cached->statement.get();
    bool writes = translation.verb != StatementVerb::Select;
    if (writes || (!cached->dirtyRead && !readUncommitted_))
      if (auto error = WaitForTables(cached->tables)) return error;
    if (auto error = Prepare(writes)) return error;
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    BindParams(statement, params);
    functions_.lastValues.clear();
    bool touchedBefore = functions_.changeTrackingTouched;
    StatementResult outcome;
    std::optional<ResultBuilder> builder;
    if (sqlite3_column_count(statement) > 0) builder.emplace(db_, statement, translation.hints);
    int code;
    int64_t rows = 0;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
      if (builder) builder->AddCurrentRow();
      ++rows;
    }
    if (!builder) rows = sqlite3_changes64(db_);  // before the commit's own bookkeeping
    if (code == SQLITE_DONE) HoldWritten(cached->tables);
    std::optional<SqlError> error;
    if (code != SQLITE_DONE) {
      error = Failure(code, sqlite3_errmsg(db_), FailedStatement{&translation, &functions_, &shared_->databaseName});
      sqlite3_reset(statement);
      functions_.changeTrackingTouched = touchedBefore;  // the failed statement left no change
    }
    if (auto commitError = Complete(error.has_value()); commitError && !error) error = commitError;
    if (error) {
      if (error->number == 1205 && !cancelled_ && functions_.trancount > 0) Rollback();
      return error;
    }
    if (builder) outcome.resultSet = builder->Finish();
    functions_.rowcount = rows;
    if (!nocount_) outcome.rowCount = rows;
    result.statements.push_back(std::move(outcome));
    return std::nullopt;
  }

  std::shared_ptr<EngineShared> shared_;
  sqlite3* db_;
  Catalog catalog_;
  FunctionContext functions_;
  uint64_t generation_ = 0;
  uint64_t transactionId_ = 0;
  bool sqliteOpen_ = false;
  bool schemaChangedInTransaction_ = false;
  bool nocount_ = false;
  bool xactAbort_ = false;
  bool lastEndRolledBack_ = false;
  bool returned_ = false;  // RETURN or a cancel ended the batch
  bool cancelled_ = false;  // the client cancelled the statement's lock wait
  int64_t lockTimeoutMs_ = -1;
  bool readUncommitted_ = false;  // READ UNCOMMITTED or SNAPSHOT: readers go on past writers
  std::optional<LockWait> busyWait_;
  TableUse* collecting_ = nullptr;  // where OnCompile notes tables, while a statement compiles
  CancelWatch* cancelWatch_ = nullptr;
  std::string transactionName_;         // BEGIN TRAN's name, for ROLLBACK TRAN name
  std::vector<std::string> savepoints_;  // SAVE TRAN names in the open transaction, oldest first
  std::string cacheKey_;
  std::unordered_map<std::string, std::unique_ptr<CachedStatement>> cache_;
};

}  // namespace

std::unique_ptr<Session> OpenSession(const std::shared_ptr<EngineShared>& shared) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(shared->file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  // Until the session takes over lock waits, opening it waits for a writer as SQLite does.
  sqlite3_busy_timeout(db, static_cast<int>(std::chrono::milliseconds(LockWait::kDeadlockAfter).count()));
  // Double-quoted strings are names, never string literals (QUOTED_IDENTIFIER ON).
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  SqliteExec(db, "PRAGMA synchronous = NORMAL; PRAGMA recursive_triggers = OFF; PRAGMA foreign_keys = OFF; "
                 "PRAGMA cache_size = -65536; PRAGMA mmap_size = 268435456;");
  if (!AttachSessionSchema(db).empty()) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  return std::make_unique<SessionImpl>(shared, db);
}

}  // namespace emu
