#include "migrate_caller.h"

namespace orvik {

bool MigrateCallerAllowed(std::string_view address, std::string_view allowed) {
  if (address.starts_with("127.") || address == "::1") return true;
  constexpr std::string_view kSeparators = ", \t";
  while (!allowed.empty()) {
    const std::size_t start = allowed.find_first_not_of(kSeparators);
    if (start == std::string_view::npos) break;
    allowed.remove_prefix(start);
    const std::size_t end = allowed.find_first_of(kSeparators);
    if (!address.empty() && allowed.substr(0, end) == address) return true;
    allowed.remove_prefix(end == std::string_view::npos ? allowed.size() : end);
  }
  return false;
}

}  // namespace orvik
