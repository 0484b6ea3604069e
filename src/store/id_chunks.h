#pragma once
// Long lists of row ids go to the database in pieces: SQL Server takes at most 2,100 parameters
// per request, and a statement of thousands of ids is slow to parse.
#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace orvik {

inline constexpr size_t kIdsPerStatement = 1000;

// The ids in runs of at most kIdsPerStatement, in order.
template <class Id>
std::vector<std::vector<Id>> IdChunks(std::span<const Id> ids) {
  std::vector<std::vector<Id>> chunks;
  for (size_t first = 0; first < ids.size(); first += kIdsPerStatement) {
    auto piece = ids.subspan(first, std::min(kIdsPerStatement, ids.size() - first));
    chunks.emplace_back(piece.begin(), piece.end());
  }
  return chunks;
}

}  // namespace orvik
