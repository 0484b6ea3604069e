/*
 * Picks the text form from the type the JSON value holds; scalars are written directly, and only
 * objects and arrays go through the JSON serializer.
 */
#include "util/value_text.h"

#include <charconv>

namespace orvik {

std::string String(const nlohmann::json& i) {
  switch (i.type()) {
    case nlohmann::json::value_t::null:
      return {};
    case nlohmann::json::value_t::string:
      return i.get_ref<const std::string&>();
    case nlohmann::json::value_t::boolean:
      return i.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer:
      return std::to_string(i.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      // Read as unsigned, because a value above the int64_t maximum would come out negative in the
      // branch above.
      return std::to_string(i.get<uint64_t>());
    case nlohmann::json::value_t::number_float: {
      // Fixed notation of the largest double has a little over 300 digits.
      char text[400];
      auto [end, ec] = std::to_chars(text, text + sizeof text, i.get<double>(), std::chars_format::fixed);
      return ec == std::errc() ? std::string(text, end) : std::string();
    }
    case nlohmann::json::value_t::binary: {
      const auto& bytes = i.get_binary();
      // The bytes are copied unchanged, so the result need not be valid UTF-8.
      return std::string(bytes.begin(), bytes.end());
    }
    default:
      try {
        return i.dump();
      } catch (const nlohmann::json::exception&) {
        // dump() throws when a nested string is not valid UTF-8; such a value gives empty text.
        return {};
      }
  }
}

}  // namespace orvik
