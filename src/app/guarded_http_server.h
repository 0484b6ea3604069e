#pragma once
// cpp-httplib's server made fit to face the shop network. The library serves from a fixed pool
// of threads, each held by one connection for as long as its client likes, so a few clients
// that send half a request stop everyone. Here every connection has a thread of its own up to
// a cap (beyond it: 503), serves one request, and must deliver that request whole within a
// deadline (else: 408); bodies are limited (413); and a request of any method reaches the
// routes (methods the library does not route are handed to it as GET).
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>

namespace orvik {

struct HttpGuardLimits {
  // From the connection's start to the end of its request's body.
  std::chrono::milliseconds requestDeadline{5000};
  // How long sending a reply may stall: a slow reader of a large file is served to the end.
  std::chrono::milliseconds writeStall{60000};
  std::size_t maxConnections = 256;
  std::size_t maxBodyBytes = 64 * 1024;
};

class GuardedHttpServer : public httplib::Server {
 public:
  explicit GuardedHttpServer(HttpGuardLimits limits = {});

 protected:
  bool process_and_close_socket(socket_t sock) override;

 private:
  HttpGuardLimits limits_;
  std::atomic<std::size_t> connections_ = 0;
};

}  // namespace orvik
