#include "store/upload_backlog.h"

#include <ctime>
#include <string>

#include "store/checkout.h"
#include "store/record.h"
#include "store/single_value.h"
#include "store/update_log.h"

namespace orvik {

namespace {

template <class R>
Result<UploadBacklog> BacklogOf(DbSession& db, const std::string& stateColumn) {
  auto waiting = CountWhere<R>(db, stateColumn + " = 0 Or " + stateColumn + " Is null");
  if (!waiting) return Fail(waiting.error());
  auto claimed = CountWhere<R>(db, stateColumn + " = 6");
  if (!claimed) return Fail(claimed.error());
  return UploadBacklog{*waiting, *claimed};
}

// A date-time column holds the till's local time.
std::chrono::system_clock::time_point LocalTimeOf(const DbDateTime& at) {
  std::tm local{};
  local.tm_year = at.year - 1900;
  local.tm_mon = at.month - 1;
  local.tm_mday = at.day;
  local.tm_hour = at.hour;
  local.tm_min = at.minute;
  local.tm_sec = at.second;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

}  // namespace

Result<UploadBacklog> BillsBacklog(DbSession& db) {
  auto backlog = BacklogOf<SQLCheckOut>(db, "F_ISCHECKED");
  if (!backlog || backlog->waiting + backlog->claimed == 0) return backlog;
  auto oldest = QueryFirstValue(
      db, "SELECT MIN(F_DATETIME) FROM T_CHECKOUT WHERE F_ISCHECKED = 0 Or F_ISCHECKED Is null Or F_ISCHECKED = 6");
  if (!oldest) return Fail(oldest.error());
  if (*oldest && (*oldest)->kind == DbKind::DateTime) backlog->oldest = LocalTimeOf((*oldest)->datetime);
  return backlog;
}

Result<UploadBacklog> OperationLogBacklog(DbSession& db) { return BacklogOf<SQLUpdateLog>(db, "F_IsUpload"); }

}  // namespace orvik
