/*
 * Writes the date and clock fields at fixed widths and adds a fraction only when there is one.
 */
#include "store/rfc3339_text.h"

#include <fmt/format.h>

namespace orvik {

std::string Rfc3339Text(const DbDateTime& value) {
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", value.year, value.month, value.day,
                                 value.hour, value.minute, value.second);
  if (value.nanosecond != 0) {
    std::string fraction = fmt::format("{:09}", value.nanosecond);
    // Nine digits keep the leading zeros: 5000000 gives "005000000", which is cut to "005".
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  return text + "Z";
}

}  // namespace orvik
