#include "store/stored_value_sum.h"

#include <cstdlib>

#include "store/single_value.h"

namespace orvik {

Result<float> QuerySum(DbSession& db, const std::string& sql) {
  auto value = QueryFirstValue(db, sql);
  if (!value) return std::unexpected(value.error());
  if (!*value) return 0.0f;
  return SumValue(**value);
}

float SumValue(const DbValue& sum) {
  if (sum.IsNull()) return 0.0f;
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
