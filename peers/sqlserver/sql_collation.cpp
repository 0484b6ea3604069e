/*
 * Judges collation names by their upper-cased, underscore-separated parts, without a list of known
 * names.
 */
#include "sql_collation.h"

#include <string>
#include <vector>

#include "sql_token.h"

namespace emu {

namespace {

std::vector<std::string> Segments(std::string_view name) {
  std::vector<std::string> out;
  std::string upper = ToUpper(name);
  size_t start = 0;
  for (size_t at = upper.find('_'); at != std::string::npos; at = upper.find('_', start)) {
    out.push_back(upper.substr(start, at - start));
    start = at + 1;
  }
  out.push_back(upper.substr(start));
  return out;
}

}  // namespace

bool IsCollationName(std::string_view name) {
  if (EqualsIgnoreCase(name, "DATABASE_DEFAULT")) return true;
  auto segments = Segments(name);
  // The first part is skipped, so a bare BIN is not accepted.
  for (size_t k = 1; k < segments.size(); ++k) {
    if (segments[k] == "BIN" || segments[k] == "BIN2") return true;
    // The case part must be followed directly by the accent part: Chinese_PRC_CI_AS matches at k =
    // 2, while NOCASE has a single part and fails.
    if ((segments[k] == "CI" || segments[k] == "CS") && k + 1 < segments.size() &&
        (segments[k + 1] == "AI" || segments[k + 1] == "AS"))
      return true;
  }
  return false;
}

bool IsCaseSensitiveCollation(std::string_view name) {
  for (const auto& segment : Segments(name))
    if (segment == "CS" || segment == "BIN" || segment == "BIN2") return true;
  return false;
}

}  // namespace emu
