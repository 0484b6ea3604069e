/*
 * Runs one sum statement and narrows the number to float, whichever kind the driver reports. A
 * failed query is passed on as an error, not as 0.
 */
#include "store/stored_value_sum.h"

#include <cstdlib>

#include "store/single_value.h"

namespace orvik {

Result<float> QuerySum(DbSession& db, const std::string& sql) {
  auto value = QueryFirstValue(db, sql);
  if (!value) return std::unexpected(value.error());
  // The query may give no value at all or a null one; both count as 0.
  if (!*value || (*value)->IsNull()) return 0.0f;
  const DbValue& sum = **value;
  switch (sum.kind) {
    case DbKind::Real:
    case DbKind::Float:
      return static_cast<float>(sum.real);
    case DbKind::Integer:
    case DbKind::Bit:
      return static_cast<float>(sum.integer);
    default:
      // decimal and money sums come as the driver's exact text
      return std::strtof(sum.AsText().c_str(), nullptr);
  }
}

}  // namespace orvik
