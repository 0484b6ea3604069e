#pragma once
// One lock for the script folders, the ledger rotations and migration runs. It is taken by the
// four entry points only (the update check, a "/migrate" request, a remote script task and a
// script-range download task), never nested: two of them at once could mix two script sets in
// one folder or rotate the ledger twice.
#include <mutex>

namespace orvik {

std::mutex& MigrationLock();

}  // namespace orvik
