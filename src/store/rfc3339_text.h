#pragma once
// A stored date and time as RFC 3339 text, the form it travels in to the central server.
#include <string>

#include "store/db_value.h"

namespace orvik {

// "2024-05-01T09:30:00.25Z": fractional seconds without trailing zeros (none when zero). The
// stored clock time is written unchanged and labelled Z.
std::string Rfc3339Text(const DbDateTime& value);

}  // namespace orvik
