#pragma once
// The stored-value-card sums of a bill (payments and credits), read as one 32-bit value.
#include <string>

#include "core/result.h"
#include "store/database.h"

namespace orvik {

// Runs a "select sum(...) as Sum" statement. A null sum (no such rows) reads as 0.
Result<float> QuerySum(DbSession& db, const std::string& sql);

// One sum as read, null as 0.
float SumValue(const DbValue& sum);

}  // namespace orvik
