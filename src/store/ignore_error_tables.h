#pragma once
// The tables whose statement failures do not fail a sync batch, and the marker that says so.
#include <array>
#include <string_view>

namespace orvik {

// An SQL comment: the statement runs unchanged, the receiver passes over its failure.
inline constexpr std::string_view kIgnoreMarker = " --ignore";
// What a receiver looks for in a statement text.
inline constexpr std::string_view kIgnoreTag = "--ignore";

extern const std::array<std::string_view, 105> ignoreErrorTables;

// Compared exactly: same case, same length.
bool IsIgnoreErrorTable(std::string_view tableName);

}  // namespace orvik
