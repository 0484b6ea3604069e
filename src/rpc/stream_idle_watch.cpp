/*
 * One thread per watch sleeps until the last progress plus the limit, then looks again. A message
 * therefore only moves a timestamp and wakes nobody.
 */
#include "rpc/stream_idle_watch.h"

namespace orvik {

namespace {

std::chrono::steady_clock::rep Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

StreamIdleWatch::StreamIdleWatch(grpc::ClientContext& context, std::chrono::milliseconds limit)
    : limit_(limit), lastProgress_(Now()), watcher_([this, &context] { Watch(context); }) {}

StreamIdleWatch::~StreamIdleWatch() {
  {
    // Set under the mutex, so the watcher cannot test the flag, miss the notify and keep join
    // waiting for the rest of the limit.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_one();
  watcher_.join();
}

// Once per message: an atomic store, no lock.
void StreamIdleWatch::Progress() { lastProgress_.store(Now()); }

void StreamIdleWatch::Watch(grpc::ClientContext& context) {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto last = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastProgress_.load()));
    const auto deadline = last + limit_;
    if (std::chrono::steady_clock::now() >= deadline) {
      expired_ = true;
      context.TryCancel();
      return;
    }
    // With a limit of 5 minutes and a message at minute 4, it wakes at 5 and waits again until 9.
    stop_.wait_until(lock, deadline, [this] { return stopping_; });
  }
}

}  // namespace orvik
