#include "migration_lock.h"

namespace orvik {

std::mutex& MigrationLock() {
  // Never destroyed: tasks may still hold it while the process ends.
  static std::mutex& lock = *new std::mutex;
  return lock;
}

}  // namespace orvik
