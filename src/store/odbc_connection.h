#pragma once
// One ODBC connection to SQL Server. Text travels as UTF-16 through the wide calls, so
// Chinese texts survive on every driver; values are read by the column's reported type.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "store/db_value.h"

namespace orvik {

// Called once per row; return false to stop reading.
using DbRowVisitor = std::function<bool(const std::vector<DbColumn>&, const std::vector<DbValue>&)>;

class StatementWatch;

class OdbcConnection {
 public:
  static Result<std::unique_ptr<OdbcConnection>> Open(const std::string& connectionString);
  ~OdbcConnection();
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  // Runs a statement with already expanded "?" placeholders; returns the affected-row count
  // (0 when the statement reports none).
  Result<int64_t> Exec(std::string_view sql, const DbArgs& args);
  // Runs a query and hands every row of its first result set to `visit`.
  Result<void> Query(std::string_view sql, const DbArgs& args, const DbRowVisitor& visit);

  // The time-out of every later statement on this connection. One still running then is
  // cancelled and fails; the connection is not used again. A server that does not acknowledge
  // the cancel either gets a short grace, then the connection is cut.
  void SetQueryTimeout(std::chrono::seconds timeout) { queryTimeout_ = timeout; }

  Result<void> SetAutoCommit(bool on);
  Result<void> EndTransaction(bool commit);

  // False once a statement failed in a way that leaves the link unusable (lost connection).
  bool Healthy() const { return healthy_; }

 private:
  OdbcConnection() = default;
  // The handle's diagnostics as an error; marks the connection broken when the link is gone.
  std::unexpected<Error> Failure(short handleType, void* handle);
  Result<int64_t> ExecWatched(std::string_view sql, const DbArgs& args);
  Result<void> QueryWatched(std::string_view sql, const DbArgs& args, const DbRowVisitor& visit);
  // Runs `call` under the watch; a call cut off by it fails with the time-out's text.
  template <class Call>
  auto Watched(Call&& call) -> decltype(call());
  struct Handles;
  std::unique_ptr<Handles> handles_;
  std::unique_ptr<StatementWatch> watch_;  // none where the driver's socket was not found
  bool healthy_ = true;
  std::chrono::seconds queryTimeout_{0};  // 0: none
};

}  // namespace orvik
