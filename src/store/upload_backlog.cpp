/*
 * Counts the new and the claimed rows of an upload table with two queries, one template serving
 * both tables.
 */
#include "store/upload_backlog.h"

#include <string>

#include "store/checkout.h"
#include "store/record.h"
#include "store/update_log.h"

namespace orvik {

namespace {

template <class R>
Result<UploadBacklog> BacklogOf(DbSession& db, const std::string& stateColumn) {
  // The counts are separate statements, so a row claimed between them can appear in both. The
  // column name is pasted in and must be a fixed one.
  auto waiting = CountWhere<R>(db, stateColumn + " = 0 Or " + stateColumn + " Is null");
  if (!waiting) return Fail(waiting.error());
  auto claimed = CountWhere<R>(db, stateColumn + " = 6");
  if (!claimed) return Fail(claimed.error());
  return UploadBacklog{*waiting, *claimed};
}

}  // namespace

Result<UploadBacklog> BillsBacklog(DbSession& db) { return BacklogOf<SQLCheckOut>(db, "F_ISCHECKED"); }

Result<UploadBacklog> OperationLogBacklog(DbSession& db) { return BacklogOf<SQLUpdateLog>(db, "F_IsUpload"); }

}  // namespace orvik
