#pragma once
// Reading a failed statement back out of a download error text, to find the row condition a
// local repair needs. The statement forms are those the generator writes: names and values
// joined by commas, without blanks around commas and equal signs.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvik {

inline constexpr int kInsertForm = 0;
inline constexpr int kUpdateForm = 1;

// "F_CARDID = '0042'" for the listed key columns found in the failed statement; empty when the
// statement cannot be split cleanly or a value is not one complete literal.
std::string createWhereSQL(const std::vector<std::string>& keyFildes, const std::string& sqlErr, int sqlType);

// The column names and the values of the failed statement, each joined by commas (at most two
// parts; fewer when the text does not hold the form).
std::vector<std::string> analysisSQL(const std::string& sqlStr, int sqlType);

// From byte `sIndex` (-1 counts as 0) up to the first `endSuffix`, blanks trimmed at both ends.
std::string getByIndex(std::string_view text, std::string_view endSuffix, std::ptrdiff_t sIndex);

}  // namespace orvik
