#pragma once
// Copying between two records through their JSON forms, keys matched without regard to case
// (the way the records are named on the wire differs from our field names only in case).
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/result.h"

namespace orvik {

// The member of `object` named `key`: an exact match first, else the first whose name
// equals it ignoring ASCII case. Null when there is none or `object` is not an object.
template <class Json>
const Json* FindKeyIgnoreCase(const Json& object, std::string_view key);
template <class Json>
Json* FindKeyIgnoreCase(Json& object, std::string_view key);

// Fills the existing keys of `desc` from the keys of `input`, in input order. Keys of `input`
// that name nothing in `desc` are ignored; keys of `desc` that `input` lacks, or for which it
// holds null, keep their value. Nested objects are filled the same way. A value whose kind
// does not fit the field (text into a number, a fraction into an integer, ...) stops the
// filling there: what was copied before it stays, and the error names the field.
template <class Json>
Result<void> FillFromJson(const Json& input, Json& desc);

// FillFromJson with its error dropped: the callers copy what fits and carry on.
template <class Json>
void CopyData(const Json& input, Json& desc) {
  (void)FillFromJson(input, desc);
}

}  // namespace orvik
