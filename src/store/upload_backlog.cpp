#include "store/upload_backlog.h"

#include <chrono>
#include <string>

#include "platform/local_clock.h"
#include "store/checkout.h"
#include "store/record.h"
#include "store/single_value.h"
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

// A date-time column holds the till's local time.
std::chrono::system_clock::time_point LocalTimeOf(const DbDateTime& at) {
  using namespace std::chrono;
  const sys_seconds instant = InstantOfLocalClock(local_days{year{at.year} / at.month / at.day} + hours{at.hour} +
                                                  minutes{at.minute} + seconds{at.second});
  // The clock's nanoseconds end in the year 2262; a date beyond lies ahead all the same.
  constexpr auto kLast = floor<seconds>(system_clock::time_point::max());
  return instant >= kLast ? system_clock::time_point::max() : system_clock::time_point(instant);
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
