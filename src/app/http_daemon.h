#pragma once
// The local HTTP server over GNU libmicrohttpd, made to face the shop's network: one thread of
// the library polls every connection, each request head is held to a memory limit, each body to its own
// limit whatever its encoding, a request must arrive whole within a deadline however it
// trickles, one address holds only a few connections, and a reader that stops reading is cut.
// The routes run on a few threads of their own; a file reply is read block by block as the
// client takes it.
#include <condition_variable>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "app/request_workers.h"
#include "core/result.h"
#include "net/http_exchange.h"
#include "platform/socket_options.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace orvik {

struct HttpGuardLimits {
  // From the connection's start to the end of its request's body (else: 408).
  std::chrono::milliseconds requestDeadline{5000};
  // How long sending a reply may stall before the connection is cut: a slow reader of a large
  // file is served to the end as long as it keeps reading.
  std::chrono::milliseconds writeStall{60000};
  std::size_t maxConnections = 256;          // beyond it: 503
  std::size_t maxConnectionsPerAddress = 8;  // beyond it the connection is closed unread
  std::size_t maxBodyBytes = 64 * 1024;      // beyond it: 413
  std::size_t maxHeadBytes = 32 * 1024;      // a connection's memory for its request head (431)
};

// Answers one request on a request thread.
using HttpDispatch = std::function<void(const HttpRequest&, HttpResponse&)>;

class HttpDaemon {
 public:
  HttpDaemon(HttpGuardLimits limits, HttpDispatch dispatch);
  ~HttpDaemon();
  HttpDaemon(const HttpDaemon&) = delete;
  HttpDaemon& operator=(const HttpDaemon&) = delete;

  // Opens the listening socket; returns the bound port (the system's choice for port 0). The
  // error is the system's text.
  Result<int> Bind(const std::string& host, int port);
  // Serves on the bound socket until Stop(). Fails when serving cannot start.
  Result<void> Serve();
  // Ends Serve(), also when it has only just been called, or keeps it from starting.
  void Stop();


 private:
  // What the library calls back, and the state kept for a connection and its request.
  struct Callbacks;
  struct Connection;
  struct Request;

  // Moves one request on by the library's latest call; false closes the connection unanswered.
  bool HandleRequest(MHD_Connection* connection, Connection& peer, Request& request, const char* data,
                     std::size_t* size);
  // Answers and cuts every connection whose request is not whole by its deadline; returns how
  // long the poll may wait before the next deadline comes.
  std::chrono::milliseconds CutLateRequests();

  HttpGuardLimits limits_;
  HttpDispatch dispatch_;
  RequestWorkers workers_;
  NativeSocket listening_ = -1;
  MHD_Daemon* daemon_ = nullptr;
  // Shared by the library's thread and the deadline watch, which cuts a connection's socket only
  // while the connection is in the set: the library closes a socket after it has left.
  std::mutex connectionsMutex_;
  std::unordered_set<Connection*> connections_;
  std::mutex stopMutex_;
  std::condition_variable stopped_;
  bool stopRequested_ = false;
};

}  // namespace orvik
