#pragma once
// The agent's local HTTP interface: "/logs" (the log page), "/migrate" (the schema migration
// trigger) and "/file/" (the downloaded client packages, read-only, with folder listings).
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/http_daemon.h"
#include "core/result.h"
#include "net/http_exchange.h"

namespace orvik {

// The first line of the log page; the placeholder is the agent's version.
inline constexpr const char* kLogPageGreeting = "Hello Tessal软件 同步日志 版本%s \n";

// Answers one exact path, whatever the method.
using RouteHandler = std::function<void(const HttpRequest&, HttpResponse&)>;
// Answers "/migrate"; supplied by the migration module.
using MigrateHandler = RouteHandler;

class LocalHttpServer {
 public:
  // `fileRoot` is served below "/file/". Without a migrate handler "/migrate" answers 404.
  explicit LocalHttpServer(MigrateHandler migrate = {}, std::filesystem::path fileRoot = "file",
                           HttpGuardLimits limits = {});

  // Adds an exact-path route beside the fixed ones ("/status"); before Serve().
  void Handle(std::string path, RouteHandler handler);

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
  void Route(const HttpRequest& req, HttpResponse& res) const;
  void ShowLogs(HttpResponse& res) const;
  void ServeFileTree(const HttpRequest& req, HttpResponse& res) const;

  HttpDaemon server_;
  MigrateHandler migrate_;
  std::map<std::string, RouteHandler, std::less<>> routes_;
  std::filesystem::path fileRoot_;
  int port_ = -1;
};

}  // namespace orvik
