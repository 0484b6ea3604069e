#pragma once
// Client packages are downloaded one at a time, by one task that runs while packages wait: an
// offer of hundreds costs one transfer, not a thread and a transfer each. A package that waits
// or is still being downloaded, unpacked or saved is not queued again, since two transfers into
// one file corrupt it; the download's stall limit makes sure the queue always moves on.
#include "store/client_app_version.h"
#include "store/database.h"

namespace orvik {

// Queues `entry` for DownFile with SaveCallBack, or logs that it waits or runs already.
void QueueDownFile(Database& db, const ClientAppVersion& entry);

}  // namespace orvik
