/*
 * Inserts the missing zero after an optional sign: "-.5000" becomes "-0.5000"; "0.5000" and empty
 * text stay unchanged.
 */
#include "store/decimal_text.h"

namespace orvik {

std::string NormalisedDecimalText(std::string text) {
  const size_t point = text.starts_with('-') || text.starts_with('+') ? 1 : 0;
  if (point < text.size() && text[point] == '.') text.insert(point, 1, '0');
  return text;
}

}  // namespace orvik
