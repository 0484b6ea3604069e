#pragma once
// The server's list of receptions to delete: quoted ids separated by commas.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace orvik {

// "'R1', 'R2'" gives R1 and R2: blanks around the ids are allowed, a doubled quote inside an id
// stands for one. Anything else (a bare word, an unclosed quote, an empty item, SQL) is refused
// as a whole, so nothing is deleted on a text that is not plainly a list of ids.
Result<std::vector<std::string>> ParseDeleteIDs(std::string_view text);

}  // namespace orvik
