#include "app/request_workers.h"

#include <system_error>

namespace orvik {

Result<void> RequestWorkers::Start() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
  }
  try {
    while (running_.size() < threads_) running_.emplace_back([this] { Run(); });
  } catch (const std::system_error& e) {
    StopAndJoin();
    return Fail(std::string("http: no thread for the requests: ") + e.what());
  }
  return {};
}

bool RequestWorkers::Post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || running_.empty() || queue_.size() >= queueLimit_) return false;
    queue_.push_back(std::move(work));
  }
  changed_.notify_one();
  return true;
}

void RequestWorkers::StopAndJoin() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : running_) thread.join();
  running_.clear();
}

void RequestWorkers::Run() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

}  // namespace orvik
