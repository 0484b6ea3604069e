/*
 * Records which owner holds which table, and paces those who wait. Nothing wakes a waiter: the
 * caller alternates HeldByOther with Pause until the table is free or Pause stops returning
 * Waiting, and no mutex is held while it sleeps.
 */
#include "sql_locks.h"

#include <algorithm>
#include <cctype>
#include <thread>

namespace emu {

namespace {

std::string Key(const std::string& table) {
  std::string key = table;
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

// How often a waiting statement looks again; short enough that a released lock is taken at once.
constexpr std::chrono::milliseconds kPause{5};

}  // namespace

void TableLocks::Hold(uintptr_t owner, const std::vector<std::string>& tables) {
  std::lock_guard lock(mutex_);
  // emplace leaves an existing entry alone, so writing a table again in one transaction changes
  // nothing.
  for (const auto& table : tables) holders_.emplace(Key(table), owner);
}

void TableLocks::Release(uintptr_t owner) {
  std::lock_guard lock(mutex_);
  std::erase_if(holders_, [owner](const auto& entry) { return entry.second == owner; });
}

bool TableLocks::HeldByOther(uintptr_t owner, const std::vector<std::string>& tables) const {
  std::lock_guard lock(mutex_);
  for (const auto& table : tables) {
    auto found = holders_.find(Key(table));
    if (found != holders_.end() && found->second != owner) return true;
  }
  return false;
}

LockWait::LockWait(int64_t lockTimeoutMs, CancelWatch* watch) : watch_(watch) {
  auto now = std::chrono::steady_clock::now();
  // The deadline is fixed once, so repeated pauses share it; a time-out of 0 fails at the first
  // Pause without sleeping.
  deadline_ = lockTimeoutMs < 0 ? now + kDeadlockAfter : now + std::chrono::milliseconds(lockTimeoutMs);
}

LockWait::Outcome LockWait::Pause() {
  auto now = std::chrono::steady_clock::now();
  if (now >= deadline_) return Outcome::TimedOut;
  // The last pause is cut short at the deadline: 12 ms runs as about 5, 5 and 2.
  auto until = std::min(deadline_, now + kPause);
  if (watch_) {
    if (watch_->WaitForCancel(until)) return Outcome::Cancelled;
  } else {
    std::this_thread::sleep_until(until);
  }
  return Outcome::Waiting;
}

}  // namespace emu
