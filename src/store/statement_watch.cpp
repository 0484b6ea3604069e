#include "store/statement_watch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace orvik {

namespace {

using Clock = std::chrono::steady_clock;

// How often the watchdog looks: a call is cut off at most this much after its bound.
constexpr std::chrono::seconds kLookEvery{1};

}  // namespace

struct StatementWatch::Watched {
  DriverSocket socket;
  std::atomic<int64_t> deadline{0};  // steady clock ticks; 0 while no driver call runs
  std::atomic<bool> fired{false};
};

namespace {

// Never destroyed: the watchdog thread runs as long as the process.
class Watchdog {
 public:
  static Watchdog& Instance() {
    static Watchdog* watchdog = new Watchdog;
    return *watchdog;
  }

  void Add(std::shared_ptr<StatementWatch::Watched> watched) {
    {
      std::lock_guard lock(mutex_);
      watched_.push_back(std::move(watched));
      if (!started_) {
        started_ = true;
        std::thread([this] { Run(); }).detach();
      }
    }
    changed_.notify_one();
  }

  // Under the lock, so that the socket is never shut down once its owner goes on to close it.
  void Remove(const std::shared_ptr<StatementWatch::Watched>& watched) {
    std::lock_guard lock(mutex_);
    std::erase(watched_, watched);
  }

 private:
  Watchdog() = default;

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (watched_.empty()) {
        changed_.wait(lock);
        continue;
      }
      const int64_t now = Clock::now().time_since_epoch().count();
      for (const auto& watched : watched_) {
        const int64_t deadline = watched->deadline.load();
        if (deadline != 0 && now >= deadline && !watched->fired.exchange(true)) ShutDownDriverSocket(watched->socket);
      }
      changed_.wait_for(lock, kLookEvery);
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<StatementWatch::Watched>> watched_;
  bool started_ = false;
};

}  // namespace

StatementWatch::StatementWatch(DriverSocket socket) : watched_(std::make_shared<Watched>()) {
  watched_->socket = socket;
  Watchdog::Instance().Add(watched_);
}

StatementWatch::~StatementWatch() { Watchdog::Instance().Remove(watched_); }

void StatementWatch::Start(std::chrono::seconds timeout) {
  if (timeout.count() <= 0) return;
  watched_->deadline = (Clock::now() + timeout + kCancelGrace).time_since_epoch().count();
}

void StatementWatch::Stop() { watched_->deadline = 0; }

bool StatementWatch::Fired() const { return watched_->fired.load(); }

}  // namespace orvik
