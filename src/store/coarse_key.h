#pragma once
// A coarse form of a key literal: two keys that the database may take for the same row (case,
// width and trailing blanks ignored under the shop's collation; +5 and 05 for 5) have the same
// coarse form. Keys of different rows may share one too; that only costs a smaller batch.
#include <string>
#include <string_view>

namespace orvik {

// `keyLiteral` as it stands in a statement: quoted for text keys, bare for int keys.
std::string CoarseKey(std::string_view keyLiteral, bool isInt);

}  // namespace orvik
