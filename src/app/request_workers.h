#pragma once
// The threads that answer requests, made once when serving starts: a route may wait on the
// database or run a migration, and the connections keep moving meanwhile. No client can make
// the agent start a thread.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/result.h"

namespace orvik {

class RequestWorkers {
 public:
  RequestWorkers(std::size_t threads, std::size_t queueLimit) : threads_(threads), queueLimit_(queueLimit) {}
  ~RequestWorkers() { StopAndJoin(); }
  RequestWorkers(const RequestWorkers&) = delete;
  RequestWorkers& operator=(const RequestWorkers&) = delete;

  // Fails when the system gives no thread; the threads already made then end again.
  Result<void> Start();
  // False when the queue is full or the workers are stopping: the caller answers itself.
  bool Post(std::function<void()> work);
  // Runs what is queued, then ends the threads.
  void StopAndJoin();

 private:
  void Run();

  std::size_t threads_;
  std::size_t queueLimit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> running_;
  bool stopping_ = false;
};

}  // namespace orvik
