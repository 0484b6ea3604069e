#pragma once
// The spacing between the tables of one sync run: the only pacing of their RPC calls.
#include <chrono>
#include <thread>

namespace orvik {

inline void PauseBetweenTables() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

}  // namespace orvik
