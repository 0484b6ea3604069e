#pragma once
// Queries that yield one value: a count, a maximum, a version.
#include <optional>
#include <string_view>

#include "core/result.h"
#include "store/database.h"

namespace orvik {

// The first column of the first row; nothing when the query yields no row.
Result<std::optional<DbValue>> QueryFirstValue(DbSession& db, std::string_view sql);

// The first value as a 64-bit integer where an unreadable value (a null maximum) counts as 0
// without error; only a failing query is an error.
Result<int64_t> QueryInt64OrZero(DbSession& db, std::string_view sql);

}  // namespace orvik
