/*
 * Runs the statement on the given session and passes on only its error.
 */
#include "store/exec_statement.h"

namespace orvik {

Result<void> ExecStatement(DbSession& db, std::string_view sql, const DbArgs& args) {
  auto done = db.Exec(sql, args);
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace orvik
