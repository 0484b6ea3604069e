#pragma once
// Locks between sessions, as SQL Server's readers meet them. SQLite lets one session write at a
// time and keeps that write lock to the end of its transaction, while readers go on reading the
// last committed data. Under READ COMMITTED a SQL Server reader waits for a writer's uncommitted
// changes instead: the tables an open transaction has written are held here until it ends, and a
// statement that touches one of them waits.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine.h"

namespace emu {

class TableLocks {
 public:
  // Names are compared without regard to case, as the server collation does.
  void Hold(uintptr_t owner, const std::vector<std::string>& tables);
  void Release(uintptr_t owner);
  bool HeldByOther(uintptr_t owner, const std::vector<std::string>& tables) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, uintptr_t> holders_;
};

// One wait for a lock, bounded as SQL Server bounds it: by SET LOCK_TIMEOUT (milliseconds; -1
// waits without end) and by the client's cancel. Without a time-out, a wait this long is taken
// for a deadlock.
class LockWait {
 public:
  enum class Outcome { Waiting, Cancelled, TimedOut };
  static constexpr std::chrono::seconds kDeadlockAfter{60};

  LockWait(int64_t lockTimeoutMs, CancelWatch* watch);
  // Waits a moment; Waiting while the wait may go on.
  Outcome Pause();

 private:
  std::chrono::steady_clock::time_point deadline_;
  CancelWatch* watch_;
};

}  // namespace emu
