#include "rest/rest_peer.h"

#include <chrono>

#include "platform/socket_options.h"
#include "rest/request_record.h"

namespace orvik::rest {
namespace {

// Whether this thread recorded the request it answers now: the error handler runs after the
// route for replies of 400 and above, and must not record the same request twice. A flag, not
// the request's address: the next request on the thread may sit at the same address.
thread_local bool recordedThisRequest = false;

}  // namespace

RestPeer::RestPeer(const std::filesystem::path& recordFile) : record_(recordFile) {
  // The library's default lets a second program listen on the same port, and the two then
  // answer each other's clients: a port in use must fail the bind instead.
  server_.set_socket_options([](socket_t socket) { SetExclusiveListenOptions(socket); });
  // Unknown paths reach no route; they are recorded here, their body already read.
  server_.set_error_handler(
      httplib::Server::HandlerWithResponse([this](const httplib::Request& req, httplib::Response&) {
        if (!recordedThisRequest) Record(req);
        return httplib::Server::HandlerResponse::Unhandled;
      }));
  // Runs for every reply, after the error handler and before the reply goes out.
  server_.set_post_routing_handler([](const httplib::Request&, httplib::Response&) { recordedThisRequest = false; });
}

RestPeer::~RestPeer() { Stop(); }

void RestPeer::Record(const httplib::Request& req) {
  recordedThisRequest = true;
  record_.Append(RequestRecord(req));
}

httplib::Server::Handler RestPeer::Recorded(httplib::Server::Handler handler) {
  return [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    Record(req);
    handler(req, res);
  };
}

void RestPeer::Get(const std::string& pattern, httplib::Server::Handler handler) {
  server_.Get(pattern, Recorded(std::move(handler)));
}

void RestPeer::Post(const std::string& pattern, httplib::Server::Handler handler) {
  server_.Post(pattern, Recorded(std::move(handler)));
}

Result<int> RestPeer::Bind(int port) {
  const char* host = "127.0.0.1";
  int bound = port == 0 ? server_.bind_to_any_port(host) : (server_.bind_to_port(host, port) ? port : -1);
  if (bound < 0) return Fail("cannot listen on " + std::string(host) + ":" + std::to_string(port));
  return bound;
}

void RestPeer::Serve() { server_.listen_after_bind(); }

void RestPeer::Start() {
  background_ = std::thread([this] { Serve(); });
  // Stop only takes effect once the loop runs; connections queue on the bound socket meanwhile.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void RestPeer::Stop() {
  server_.stop();
  if (background_.joinable()) background_.join();
}

}  // namespace orvik::rest
