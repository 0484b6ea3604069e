#pragma once
// sp_datatype_info_100 / sp_datatype_info: the type catalogue ODBC's SQLGetTypeInfo reads.
// Drivers size their parameters from COLUMN_SIZE here, so it must be answered, not ignored.
#include <optional>
#include <string_view>

#include "engine.h"

namespace emu {

// The result when `sql` is a call of the procedure (batch form, "exec" optional);
// nothing for any other text.
std::optional<BatchResult> AnswerDataTypeInfo(std::string_view sql);

// The same for an RPC call by name with its (integer) arguments.
std::optional<BatchResult> AnswerDataTypeInfo(std::string_view procedure, const std::vector<Value>& arguments);

}  // namespace emu
