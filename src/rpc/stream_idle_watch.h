#pragma once
// The idle limit of a streaming call: a stream on which no message goes or comes for that long
// is cancelled, so a server that holds a stream open cannot hold the job's thread for good.
#include <grpcpp/client_context.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvik {

// Long enough for a server that prepares a big table before its first row, or stores a big
// upload before it answers.
inline constexpr std::chrono::milliseconds kStreamIdleLimit = std::chrono::minutes(5);

class StreamIdleWatch {
 public:
  StreamIdleWatch(grpc::ClientContext& context, std::chrono::milliseconds limit);
  ~StreamIdleWatch();
  StreamIdleWatch(const StreamIdleWatch&) = delete;
  StreamIdleWatch& operator=(const StreamIdleWatch&) = delete;

  // A message went or came: the limit counts from now.
  void Progress();
  // Whether the watch cancelled the call.
  bool Expired() const { return expired_.load(); }
  std::chrono::milliseconds Limit() const { return limit_; }

 private:
  void Watch(grpc::ClientContext& context);

  const std::chrono::milliseconds limit_;
  std::atomic<std::chrono::steady_clock::rep> lastProgress_;
  std::atomic<bool> expired_{false};
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread watcher_;
};

}  // namespace orvik
