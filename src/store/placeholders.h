#pragma once
// "?" placeholders: list arguments expand to one placeholder per element.
#include <string>
#include <string_view>

#include "core/result.h"
#include "store/db_value.h"

namespace orvik {

struct ExpandedStatement {
  std::string sql;
  DbArgs args;             // scalars only
  bool emptyList = false;  // an "in (?)" list was empty: the statement must not run ("in ()" is invalid)
};

// Placeholders inside quoted literals, bracketed names and comments are left alone.
Result<ExpandedStatement> ExpandPlaceholders(std::string_view sql, const DbArgs& args);

}  // namespace orvik
