#pragma once
// Waiting in tests: every wait has a deadline, so a missing event fails the test in seconds
// instead of hanging it.
#include <chrono>
#include <functional>
#include <thread>

namespace orvik::test {

inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(30);

// Asks `condition` again and again until it holds or `patience` has passed; gives its last answer.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds patience = kPatience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace orvik::test
