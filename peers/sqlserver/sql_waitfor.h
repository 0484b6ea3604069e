#pragma once
// WAITFOR DELAY 'hh:mm[:ss[.fff]]' and WAITFOR TIME 'hh:mm[:ss[.fff]]': how long the statement waits.
#include <chrono>
#include <optional>
#include <vector>

#include "engine.h"
#include "sql_token.h"

namespace emu {

// The wait that the statement tokens [begin, end) ask for, from now; the time string may be a
// literal or a parameter. TIME waits for the next time the local clock shows that time of day.
std::optional<SqlError> ParseWaitFor(const std::vector<Token>& tokens, size_t begin, size_t end,
                                     const std::vector<Param>& params, std::chrono::milliseconds& wait);

}  // namespace emu
