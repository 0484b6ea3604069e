#pragma once
// The HTTP server under the REST peer. Every request is recorded (when a record file is
// given) before it is answered, whichever route takes it, unknown paths included.
#include <httplib.h>

#include <filesystem>
#include <string>
#include <thread>

#include "core/result.h"
#include "rest/json_lines_file.h"

namespace orvik::rest {

class RestPeer {
 public:
  explicit RestPeer(const std::filesystem::path& recordFile);
  ~RestPeer();
  RestPeer(const RestPeer&) = delete;
  RestPeer& operator=(const RestPeer&) = delete;

  // Routes: exact paths or the server library's patterns. The handler sees the request after
  // it has been recorded.
  void Get(const std::string& pattern, httplib::Server::Handler handler);
  void Post(const std::string& pattern, httplib::Server::Handler handler);

  // Binds 127.0.0.1 on `port` (0 = any free port) and gives the port bound.
  Result<int> Bind(int port);
  // Answers requests until Stop; Start does the same on a thread of the peer's own.
  void Serve();
  void Start();
  void Stop();

  bool RecordIsOpen() const { return record_.IsOpen(); }

 private:
  httplib::Server::Handler Recorded(httplib::Server::Handler handler);
  void Record(const httplib::Request& req);

  httplib::Server server_;
  JsonLinesFile record_;
  std::thread background_;
};

}  // namespace orvik::rest
