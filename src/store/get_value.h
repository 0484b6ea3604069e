#pragma once
// One column value as the SQL literal that stands for it in a generated statement.
#include <string>

#include "store/db_value.h"

namespace orvik {

// NULL, true/false, digits, six-decimal reals, bare decimals, quoted texts with quotes doubled,
// 0x binary, and quoted dates and times with milliseconds trimmed. Never fails.
std::string GetValue(const DbValue& value);

// The same literal written at the end of `out`: statements are built in one buffer each,
// without a string per value.
void AppendValue(std::string& out, const DbValue& value);

}  // namespace orvik
