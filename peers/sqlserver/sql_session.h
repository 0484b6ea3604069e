#pragma once
// One client connection: its own SQLite connection, transaction state and statement cache.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine.h"
#include "sql_identity_counters.h"
#include "sql_locks.h"

namespace emu {

// What all sessions of one engine share.
struct EngineShared {
  std::string file;
  std::string databaseName;
  std::atomic<uint64_t> schemaGeneration{0};   // raised by every committed schema change
  std::atomic<uint64_t> nextTransactionId{1};
  TableLocks locks;
  IdentityCounters identities;
};

// Opens a session; nullptr when the store cannot be opened.
std::unique_ptr<Session> OpenSession(const std::shared_ptr<EngineShared>& shared);

}  // namespace emu
