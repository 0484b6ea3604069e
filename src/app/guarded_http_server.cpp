#include "app/guarded_http_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/socket_io.h"

namespace orvik {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The methods the library dispatches to routes; it answers 400 to every other one.
constexpr std::string_view kRoutedMethods[] = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
// A request line without a blank this early holds no method the library would take anyway.
constexpr std::size_t kLongestMethod = 32;
// How long a closing connection waits for the client to read its reply and close its side.
constexpr milliseconds kClosingWait(1000);

std::string CannedReply(int status, std::string_view reason) {
  const std::string body = fmt::format("{} {}\n", status, reason);
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
      status, reason, body.size(), body);
}

void SendAll(socket_t socket, std::string_view data, milliseconds stall) {
  while (!data.empty() && WaitForSocket(socket, SocketDirection::Write, stall)) {
    const long sent = SendToSocket(socket, data.data(), data.size());
    if (sent <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Closing a socket with unread bytes resets the connection, which can destroy the reply on
// its way: the client is told the reply is complete, and what it still sends is read until it
// closes too (within a bound).
void CloseGently(socket_t socket, std::size_t most, milliseconds wait) {
  StopSending(socket);
  const auto until = Clock::now() + wait;
  char sink[4096];
  for (std::size_t drained = 0; drained < most;) {
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    if (left <= milliseconds(0) || !WaitForSocket(socket, SocketDirection::Read, left)) break;
    const long got = ReceiveFromSocket(socket, sink, sizeof sink);
    if (got <= 0) break;
    drained += static_cast<std::size_t>(got);
  }
  httplib::detail::close_socket(socket);
}

// Every connection on a thread of its own; the server's stop waits for all of them.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    ++running_;
    std::thread([this, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(mutex_);
      if (--running_ == 0) allEnded_.notify_all();
    }).detach();
  }

  void shutdown() override {
    std::unique_lock lock(mutex_);
    allEnded_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable allEnded_;
  std::size_t running_ = 0;
};

// One connection as the library's request reader sees it: reading ends at the deadline, when
// the client gets 408, and an unknown method is read as GET.
class GuardedStream : public httplib::Stream {
 public:
  GuardedStream(socket_t socket, const HttpGuardLimits& limits)
      : socket_(socket), limits_(limits), deadline_(Clock::now() + limits.requestDeadline) {}

  bool is_readable() const override {
    return Pending() > 0 || WaitForSocket(socket_, SocketDirection::Read, Remaining());
  }
  bool is_writable() const override {
    return !timedOut_ && WaitForSocket(socket_, SocketDirection::Write, limits_.writeStall);
  }

  ssize_t read(char* ptr, size_t size) override {
    while (Pending() == 0 || !methodChecked_) {
      const long got = Receive();
      if (got > 0) continue;
      if (Pending() == 0) return got;
      methodChecked_ = true;  // the client stopped sending: the library judges what came
    }
    // The library reads the request line and headers byte by byte: handed out from an offset.
    const std::size_t taken = std::min(size, Pending());
    std::memcpy(ptr, pending_.data() + handedOut_, taken);
    handedOut_ += taken;
    return static_cast<ssize_t>(taken);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return SendToSocket(socket_, ptr, size);
  }

  // The routes never look at the peer's address.
  void get_remote_ip_and_port(std::string&, int&) const override {}
  void get_local_ip_and_port(std::string&, int&) const override {}
  socket_t socket() const override { return socket_; }

 private:
  std::size_t Pending() const { return pending_.size() - handedOut_; }

  // Rounded up: a wait cut to whole milliseconds below would end just short of the deadline.
  milliseconds Remaining() const {
    return std::max(std::chrono::ceil<milliseconds>(deadline_ - Clock::now()), milliseconds(0));
  }

  // What has arrived, added to the pending bytes: their count, 0 at the client's close, -1 on
  // an error or at the deadline.
  long Receive() {
    if (timedOut_) return -1;
    while (!WaitForSocket(socket_, SocketDirection::Read, Remaining())) {
      if (Clock::now() < deadline_) continue;  // the wait ended early: the client still has time
      timedOut_ = true;
      SendAll(socket_, CannedReply(408, "Request Timeout"), limits_.writeStall);
      return -1;
    }
    char buffer[4096];
    const long got = ReceiveFromSocket(socket_, buffer, sizeof buffer);
    if (got <= 0) return got < 0 ? -1 : 0;
    if (Pending() == 0) {
      pending_.clear();
      handedOut_ = 0;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
    if (!methodChecked_) methodChecked_ = CheckMethod();
    return got;
  }

  // Whether the method is settled: it is once its blank has come (an unknown one then turns
  // into GET), or when too much came without one.
  bool CheckMethod() {
    const std::size_t blank = pending_.find(' ');
    if (blank == std::string::npos) return pending_.size() >= kLongestMethod;
    const std::string_view method(pending_.data(), blank);
    if (std::find(std::begin(kRoutedMethods), std::end(kRoutedMethods), method) == std::end(kRoutedMethods))
      pending_.replace(0, blank, "GET");
    return true;
  }

  socket_t socket_;
  const HttpGuardLimits& limits_;
  Clock::time_point deadline_;
  std::string pending_;
  std::size_t handedOut_ = 0;
  bool methodChecked_ = false;
  bool timedOut_ = false;
};

}  // namespace

GuardedHttpServer::GuardedHttpServer(HttpGuardLimits limits) : limits_(limits) {
  new_task_queue = [] { return new ThreadPerConnection; };
  // The library also sets these on every accepted socket: no single wait outlasts them.
  set_read_timeout(limits_.requestDeadline);
  set_write_timeout(limits_.writeStall);
  set_payload_max_length(limits_.maxBodyBytes);
}

bool GuardedHttpServer::process_and_close_socket(socket_t sock) {
  bool served = false;
  if (++connections_ > limits_.maxConnections) {
    SendAll(sock, CannedReply(503, "Service Unavailable"), limits_.requestDeadline);
  } else {
    GuardedStream stream(sock, limits_);
    bool closedByClient = false;
    served = process_request(stream, true, closedByClient, nullptr);
  }
  CloseGently(sock, limits_.maxBodyBytes, kClosingWait);
  --connections_;
  return served;
}

}  // namespace orvik
