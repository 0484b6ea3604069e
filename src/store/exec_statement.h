#pragma once
// A statement run for its effect alone, where the count of rows it touched does not matter.
#include <string_view>

#include "core/result.h"
#include "store/database.h"

namespace orvik {

Result<void> ExecStatement(DbSession& db, std::string_view sql);

}  // namespace orvik
