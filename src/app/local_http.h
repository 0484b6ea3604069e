#pragma once
// The agent's local HTTP interface: "/logs" (the log page), "/migrate" (the schema migration
// trigger) and "/file/" (the downloaded client packages, read-only, with folder listings).
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string_view>

#include "app/guarded_http_server.h"
#include "core/result.h"

namespace orvik {

// Answers "/migrate"; supplied by the migration module. Reaches it with any method.
using MigrateHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

class LocalHttpServer {
 public:
  // `fileRoot` is served below "/file/". Without a migrate handler "/migrate" answers 404.
  explicit LocalHttpServer(MigrateHandler migrate = {}, std::filesystem::path fileRoot = "file",
                           HttpGuardLimits limits = {});

  // Opens the listening socket on `address`, ":1357" or "host:port" (no host: all interfaces).
  // Fails when another process already listens on that port.
  Result<void> Bind(std::string_view address);
  // The bound port; the one chosen by the system when bound to port 0.
  int Port() const { return port_; }
  // Serves on the bound socket; blocks until serving ends, which is always reported as an error.
  Result<void> Serve();
  // Ends Serve(), also when it has only just been called, or keeps it from starting.
  void Stop();

 private:
  void Route(const httplib::Request& req, httplib::Response& res) const;
  void ShowLogs(httplib::Response& res) const;
  void ServeFileTree(const httplib::Request& req, httplib::Response& res) const;

  GuardedHttpServer server_;
  MigrateHandler migrate_;
  std::filesystem::path fileRoot_;
  int port_ = -1;
  std::atomic<bool> serveStarted_ = false;
  std::atomic<bool> serveEnded_ = false;
  std::atomic<bool> stopRequested_ = false;
};

}  // namespace orvik
