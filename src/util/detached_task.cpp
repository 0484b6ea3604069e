#include "util/detached_task.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

namespace orvik {
namespace {

void RunCatchingAll(const std::function<void()>& task) noexcept {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "detached task failed: %s\n", e.what());
  } catch (...) {
    std::fputs("detached task failed\n", stderr);
  }
}

}  // namespace

void RunDetached(std::function<void()> task) {
  auto shared = std::make_shared<std::function<void()>>(std::move(task));
  try {
    std::thread([shared] { RunCatchingAll(*shared); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: doing the work late on this thread beats losing it.
    RunCatchingAll(*shared);
  }
}

}  // namespace orvik
