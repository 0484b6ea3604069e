/*
 * Copies values from one JSON record into the keys another already has, checking each value's kind
 * before it overwrites a field. FillFromJson tests the two outer values and hands over to Fill,
 * which walks the input, looks up each target key and calls itself for nested objects. The
 * templates are defined here, so other sources can link only the instantiations listed at the end.
 */
#include "util/copy_data.h"

#include <limits>
#include <string>

#include "util/ascii_case.h"

namespace orvik {
namespace {

// Whether value can go into field without changing the field's kind. A null field has no kind yet
// and takes anything. A float field takes any number, so 3 may replace 1.5, but 1.5 may not
// replace an integer 3.
template <class Json>
bool Fits(const Json& value, const Json& field) {
  using Kind = typename Json::value_t;
  switch (field.type()) {
    case Kind::null:
      return true;
    case Kind::number_integer:
      // is_number_integer holds for unsigned values too, and the parser stores 5 as unsigned. Such
      // a value needs only the upper bound: 9223372036854775807 fits, one more does not.
      return value.is_number_integer() &&
             (value.is_number_unsigned() ? value.template get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())
                                         : true);
    case Kind::number_unsigned:
      // A signed value, such as one set from an int in code, fits as long as it is not negative.
      return value.is_number_unsigned() || (value.is_number_integer() && value.template get<int64_t>() >= 0);
    case Kind::number_float:
      return value.is_number();
    default:
      return value.type() == field.type();
  }
}

template <class Json>
std::string KindName(const Json& field) {
  // Unsigned has to be asked first, since is_number_integer is true for it as well.
  if (field.is_number_unsigned()) return "non-negative integer";
  if (field.is_number_integer()) return "integer";
  return field.type_name();
}

// Works on desc in place and returns at the first misfit. The text in where is the dotted path
// down to this object, so key "port" inside "shop" is reported as "shop.port".
template <class Json>
Result<void> Fill(const Json& input, Json& desc, const std::string& where) {
  for (const auto& [key, value] : input.items()) {
    Json* field = FindKeyIgnoreCase(desc, key);
    if (field == nullptr || value.is_null()) continue;
    std::string name = where.empty() ? std::string(key) : where + "." + std::string(key);
    if (!Fits(value, *field)) {
      return Fail("json: cannot put " + std::string(value.type_name()) + " into field " + name + " of kind " +
                  KindName(*field));
    }
    // Numbers are read as the field's own type, not assigned as they come: an unsigned 5 put into
    // a signed field leaves it signed, so a later -1 still fits.
    if (field->is_object()) {
      Result<void> nested = Fill(value, *field, name);
      if (!nested) return nested;
    } else if (field->is_number_unsigned()) {
      *field = value.template get<uint64_t>();
    } else if (field->is_number_integer()) {
      *field = value.template get<int64_t>();
    } else if (field->is_number_float()) {
      *field = value.template get<double>();
    } else {
      *field = value;
    }
  }
  return {};
}

}  // namespace

template <class Json>
const Json* FindKeyIgnoreCase(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto exact = object.find(key);
  // An exact match wins even when a key differing only in case stands before it.
  if (exact != object.end()) return &*exact;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (EqualIgnoringAsciiCase(it.key(), key)) return &it.value();
  }
  return nullptr;
}

template <class Json>
Json* FindKeyIgnoreCase(Json& object, std::string_view key) {
  // Casting const away is allowed because object came in as non-const; std::as_const picks the
  // other overload and so prevents endless recursion.
  return const_cast<Json*>(FindKeyIgnoreCase(std::as_const(object), key));
}

template <class Json>
Result<void> FillFromJson(const Json& input, Json& desc) {
  // Null counts as a record without keys: desc keeps its values and no error is given.
  if (input.is_null()) return {};
  if (!input.is_object() || !desc.is_object()) {
    return Fail("json: cannot put " + std::string(input.type_name()) + " into an object");
  }
  return Fill(input, desc, "");
}

// The template argument is spelled out: clang finds the const and non-const forms ambiguous otherwise.
template const nlohmann::json* FindKeyIgnoreCase<nlohmann::json>(const nlohmann::json&, std::string_view);
template const nlohmann::ordered_json* FindKeyIgnoreCase<nlohmann::ordered_json>(const nlohmann::ordered_json&,
                                                                                 std::string_view);
template nlohmann::json* FindKeyIgnoreCase<nlohmann::json>(nlohmann::json&, std::string_view);
template nlohmann::ordered_json* FindKeyIgnoreCase<nlohmann::ordered_json>(nlohmann::ordered_json&, std::string_view);
template Result<void> FillFromJson(const nlohmann::json&, nlohmann::json&);
template Result<void> FillFromJson(const nlohmann::ordered_json&, nlohmann::ordered_json&);

}  // namespace orvik
