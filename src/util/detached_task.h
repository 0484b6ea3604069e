#pragma once
// Fire-and-forget work (alerts, repairs, reports, saves): started on a thread of its own that
// nobody joins, with every exception caught so that a failing task never ends the process.
#include <functional>

namespace orvik {

void RunDetached(std::function<void()> task);

}  // namespace orvik
