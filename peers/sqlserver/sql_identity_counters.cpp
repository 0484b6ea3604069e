/*
 * Counts identity values under one mutex, so sessions sharing a counter never draw the same value
 * at once.
 */
#include "sql_identity_counters.h"

#include <algorithm>

namespace emu {

int64_t IdentityCounters::Next(int64_t tableId, std::optional<int64_t> largest, int64_t seed, int64_t increment) {
  std::lock_guard lock(mutex_);
  auto further = [increment](int64_t a, int64_t b) { return increment >= 0 ? std::max(a, b) : std::min(a, b); };
  auto found = last_.find(tableId);
  std::optional<int64_t> last = largest;
  // The further of the two wins: with increment 5, a largest of 10 and a last of 20 give 25. With
  // neither, the seed itself goes out.
  if (found != last_.end()) last = last ? further(*last, found->second) : found->second;
  int64_t next = last ? *last + increment : seed;
  last_[tableId] = next;
  return next;
}

std::optional<int64_t> IdentityCounters::Current(int64_t tableId) const {
  std::lock_guard lock(mutex_);
  auto found = last_.find(tableId);
  if (found == last_.end()) return std::nullopt;
  return found->second;
}

void IdentityCounters::Reset(int64_t tableId) {
  std::lock_guard lock(mutex_);
  last_.erase(tableId);
}

}  // namespace emu
