#pragma once
// Any decoded value as text, the way alert and log texts show it.
#include <nlohmann/json.hpp>
#include <string>

namespace orvik {

// null gives empty text, a string itself, booleans "true"/"false", integers in decimal,
// floating-point numbers in the shortest decimal that reads back the same and never with an
// exponent (100 gives "100", 0.000001 gives "0.000001"), byte lists their bytes, objects and
// arrays their JSON text.
std::string String(const nlohmann::json& i);

}  // namespace orvik
