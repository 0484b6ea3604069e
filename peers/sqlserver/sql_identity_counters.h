#pragma once
// The last identity value handed out per table. SQL Server never hands a value out twice: not
// after the row that had it is deleted, not after the insert is rolled back. SQLite's own
// tables would take both back, so the count is kept beside them, for as long as the emulator
// runs (after a restart it goes on from the largest value in the table).
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace emu {

class IdentityCounters {
 public:
  // The value to hand out next, after both the last one handed out and `largest`, the value
  // furthest along in the table (the largest, or the smallest when counting down).
  int64_t Next(int64_t tableId, std::optional<int64_t> largest, int64_t seed, int64_t increment);
  std::optional<int64_t> Current(int64_t tableId) const;
  // TRUNCATE TABLE starts the count again at the seed.
  void Reset(int64_t tableId);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<int64_t, int64_t> last_;
};

}  // namespace emu
