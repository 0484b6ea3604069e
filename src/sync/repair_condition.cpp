/*
 * Rebuilds, from the text of an insert or update statement, a condition that picks out its row by
 * the key columns. createWhereSQL has analysisSQL cut the statement into a comma-joined list of
 * names and one of values, splits both again and pairs them by position. The cutting is a plain
 * text search that knows nothing of quotes, so the checks on counts and literals must stay after
 * it. An empty result means that no condition could be formed.
 */
#include "sync/repair_condition.h"

#include <algorithm>
#include <cctype>

#include "util/ascii_case.h"

namespace orvik {

namespace {

// Empty pieces are kept, since names and values pair by position: "a,,b" gives three pieces, and
// an empty text gives one empty piece.
std::vector<std::string> SplitAt(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(separator, from);
    pieces.emplace_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return pieces;
    from = at + 1;
  }
}

std::string JoinedByCommas(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ',';
    out += item;
  }
  return out;
}

bool IsQuotedText(std::string_view value) {
  if (value.size() < 2 || value.front() != '\'' || value.back() != '\'') return false;
  const std::string_view inner = value.substr(1, value.size() - 2);
  for (size_t at = 0; at < inner.size(); ++at) {
    if (inner[at] != '\'') continue;
    // A lone quote inside means the text ended earlier: 'O''Neil' passes, 'a'b' does not.
    if (at + 1 == inner.size() || inner[at + 1] != '\'') return false;
    ++at;
  }
  return true;
}

bool IsDigits(std::string_view text) {
  // The parameter is unsigned char because std::isdigit is undefined for negative char values.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool IsNumber(std::string_view value) {
  if (value.starts_with('-')) value.remove_prefix(1);
  const size_t point = value.find('.');
  if (point == std::string_view::npos) return IsDigits(value);
  // Digits are required on both sides of the point: -12.50 passes, while .5, 1. and 1.2.3 are
  // refused.
  return IsDigits(value.substr(0, point)) && IsDigits(value.substr(point + 1));
}

// A quoted text with its inner quotes doubled, or a number. Anything else (a column name, an
// expression, a cut-off text) could make the repair's condition match rows it must not touch.
// A plain scan: the values come from the server and may be long, and a backtracking matcher
// recurses once per character.
bool IsCompleteLiteral(std::string_view value) { return IsQuotedText(value) || IsNumber(value); }

// Where a search found nothing, positions count from -1, as the statement forms were read.
std::ptrdiff_t PositionOf(size_t found) {
  return found == std::string::npos ? -1 : static_cast<std::ptrdiff_t>(found);
}

}  // namespace

std::string getByIndex(std::string_view text, std::string_view endSuffix, std::ptrdiff_t sIndex) {
  if (sIndex == -1) sIndex = 0;
  std::string_view rest = static_cast<size_t>(sIndex) > text.size() ? std::string_view() : text.substr(sIndex);
  // When endSuffix is not found, the rest of the text is taken whole.
  rest = rest.substr(0, rest.find(endSuffix));
  const size_t first = rest.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(rest.substr(first, rest.find_last_not_of(' ') - first + 1));
}

std::vector<std::string> analysisSQL(const std::string& sqlStr, int sqlType) {
  std::vector<std::string> parts;
  if (sqlType == kInsertForm) {
    const std::ptrdiff_t open = PositionOf(sqlStr.find('('));
    std::string names = getByIndex(sqlStr, ")", open + 1);
    if (!names.empty()) parts.push_back(std::move(names));
    // The 7 is the length of "values(", so the cut begins at the first value. An empty list is not
    // added, which leaves fewer than two parts for createWhereSQL to refuse.
    std::string values = getByIndex(sqlStr, ")", PositionOf(sqlStr.rfind("values(")) + 7);
    if (!values.empty()) parts.push_back(std::move(values));
    return parts;
  }
  if (sqlType == kUpdateForm) {
    const std::string assignments = getByIndex(sqlStr, "where", PositionOf(sqlStr.find("set")) + 3);
    std::vector<std::string> names, values;
    for (const auto& piece : SplitAt(assignments, ',')) {
      auto halves = SplitAt(piece, '=');
      // A piece without exactly one equals sign is dropped, name and value together, so both lists
      // stay the same length.
      if (halves.size() != 2) continue;
      names.push_back(std::move(halves[0]));
      values.push_back(std::move(halves[1]));
    }
    return {JoinedByCommas(names), JoinedByCommas(values)};
  }
  return parts;
}

std::string createWhereSQL(const std::vector<std::string>& keyFildes, const std::string& sqlErr, int sqlType) {
  if (keyFildes.empty()) return {};
  const auto parts = analysisSQL(sqlErr, sqlType);
  if (parts.size() != 2) return {};
  const auto names = SplitAt(parts[0], ',');
  const auto values = SplitAt(parts[1], ',');
  // A comma inside a quoted value shows up here: (ID,Name) with ('a,b',5) gives two names but
  // three values.
  if (names.size() != values.size()) return {};

  std::string condition;
  for (const auto& key : keyFildes) {
    auto found =
        std::find_if(names.begin(), names.end(), [&](const std::string& n) { return EqualIgnoringAsciiCase(n, key); });
    if (found == names.end()) continue;
    const std::string& value = values[static_cast<size_t>(found - names.begin())];
    // A value cut at a bracket, such as 'a)b' reduced to 'a, is caught here and gives up the whole
    // condition, not just this key.
    if (!IsCompleteLiteral(value)) return {};
    if (!condition.empty()) condition += " AND ";
    // For (ID,Name) values('R1',5) and the key ID this gives ID = 'R1'.
    condition += key + " = " + value;
  }
  return condition;
}

}  // namespace orvik
