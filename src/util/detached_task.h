#pragma once
// Fire-and-forget work (alerts, repairs, reports, saves): started on a thread of its own that
// nobody joins, with every exception caught so that a failing task never ends the process.
#include <chrono>
#include <functional>

namespace orvik {

void RunDetached(std::function<void()> task);

// Waits until no detached task runs any more, or `limit` has passed; false in the latter case.
// For a process about to end on purpose: its last alerts should still go out.
bool WaitForDetachedTasks(std::chrono::milliseconds limit);

}  // namespace orvik
