#pragma once
// Whether a statement can share a batch with others: every literal, quoted name and block
// comment it opens is closed again, so it cannot swallow the statements that follow it.
#include <string_view>

namespace orvik {

bool IsSelfContained(std::string_view statement);

}  // namespace orvik
