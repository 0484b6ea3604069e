#include "store/single_value.h"

namespace orvik {

Result<std::optional<DbValue>> QueryFirstValue(DbSession& db, std::string_view sql) {
  std::optional<DbValue> first;
  // Read to the end of the result: a cursor closed before it costs the driver a cancel and a
  // further round trip.
  auto done = db.Query(sql, {}, [&](const std::vector<DbColumn>&, const std::vector<DbValue>& row) {
    if (!first && !row.empty()) first = row[0];
    return true;
  });
  if (!done) return std::unexpected(done.error());
  return first;
}

Result<int64_t> QueryInt64OrZero(DbSession& db, std::string_view sql) {
  auto value = QueryFirstValue(db, sql);
  if (!value) return std::unexpected(value.error());
  // A query without rows succeeds with an empty optional, which must be caught before AsInt64() is
  // called on it.
  if (!*value) return 0;
  return (*value)->AsInt64().value_or(0);
}

}  // namespace orvik
