#pragma once
// Text placed into the agent's HTML pages (folder listings, the status page).
#include <string>
#include <string_view>

namespace orvik {

// `text` with the characters that HTML gives a meaning (& < > " ') written as references.
std::string EscapeHtml(std::string_view text);

}  // namespace orvik
