#pragma once
// Decimal column values (decimal, numeric, money, smallmoney) as one text whatever driver read
// them: FreeTDS writes money 0.5 as "0.5000", Microsoft's drivers as ".5000" (and -0.5 as
// "-.5000"). Statements built from the values must not depend on the driver.
#include <string>

namespace orvik {

// The driver's text with a "0" before a point that has no digit in front of it.
std::string NormalisedDecimalText(std::string text);

}  // namespace orvik
