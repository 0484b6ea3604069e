/*
 * Turns the ".sql" files of a folder into parsed scripts in script order. Loading filters the
 * directory entries, gives each file's text to ParseMigrationScript with the file name as id, and
 * sorts only at the end, since a directory iterator promises no order. A file that cannot be read
 * or parsed ends the load with an error, so no partial set is returned.
 */
#include "migration_source.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "util/ascii_case.h"

namespace orvik::migration {
namespace {

// The leading digits without their leading zeros; nullopt when the name has none.
std::optional<std::string_view> LeadingNumber(std::string_view id) {
  size_t digits = 0;
  while (digits < id.size() && id[digits] >= '0' && id[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  std::string_view number = id.substr(0, digits);
  size_t firstSignificant = number.find_first_not_of('0');
  // A number of zeros only, as in "000_a.sql", gives an empty view rather than nullopt: the name
  // still counts as numbered and sorts before all larger numbers.
  return firstSignificant == std::string_view::npos ? std::string_view() : number.substr(firstSignificant);
}

std::string PathText(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace

bool IsScriptName(std::string_view name) { return EndsWithIgnoringAsciiCase(name, ".sql"); }

bool ScriptIdLess(std::string_view a, std::string_view b) {
  std::optional<std::string_view> na = LeadingNumber(a);
  std::optional<std::string_view> nb = LeadingNumber(b);
  // "9_a.sql" comes before "10_b.sql" because one digit is shorter than two; "007_x" and "7_x"
  // both give "7" and fall through to the text comparison.
  if (na && nb && *na != *nb) {
    // Compared as numbers of any length: the longer is larger, equal lengths compare as text.
    if (na->size() != nb->size()) return na->size() < nb->size();
    return *na < *nb;
  }
  if (na.has_value() != nb.has_value()) return na.has_value();
  return a < b;
}

Result<std::vector<MigrationScript>> LoadMigrationScripts(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return Fail(PathText(folder) + ": " + ec.message());
  std::vector<MigrationScript> scripts;
  for (const auto& entry : entries) {
    std::string name = PathText(entry.path().filename());
    if (!IsScriptName(name) || !entry.is_regular_file(ec)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file passes here, as inserting nothing marks `text` as failed, not `in`; the parser
    // then refuses it for having neither marker.
    if (!in) return Fail(PathText(entry.path()) + ": cannot be read");
    auto script = ParseMigrationScript(name, text.str());
    if (!script) return std::unexpected(script.error());
    scripts.push_back(std::move(*script));
  }
  std::sort(scripts.begin(), scripts.end(),
            [](const MigrationScript& a, const MigrationScript& b) { return ScriptIdLess(a.id, b.id); });
  return scripts;
}

}  // namespace orvik::migration
