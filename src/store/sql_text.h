#pragma once
// Putting outside texts into statement texts that are built by formatting.
#include <string>
#include <string_view>

namespace orvik {

// The text for use between single quotes: every quote doubled, so the value cannot end the
// literal early. Texts without quotes come back unchanged.
std::string QuoteEscaped(std::string_view text);

// A table or column name for use bare in a statement: regular identifiers (dotted ones too)
// stay as they are, anything else is bracketed with "]" doubled, so a name can never add to
// the statement.
std::string SqlName(std::string_view name);

}  // namespace orvik
