#include "app/http_daemon.h"

#include <microhttpd.h>

#include <algorithm>
#include <mutex>
#include <cstring>
#include <exception>
#include <limits>
#include <string_view>

#include "app/request_target.h"
#include "platform/listen_socket.h"
#include "platform/socket_io.h"

namespace orvik {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How many requests run at once; more wait in the queue, and past it get 503.
constexpr std::size_t kRequestThreads = 8;
// How long the deadline watch sleeps at most, so that Stop() is seen soon.
constexpr milliseconds kLongestWatch(100);
// The block a file reply is read in, per connection: the cost of a slow reader.
constexpr std::size_t kFileBlock = 32 * 1024;

// One read of a file reply: its own stream, read at the offsets the library asks for.
struct FileReader {
  std::shared_ptr<HttpFileBody> file;
};

ssize_t ReadFileBlock(void* cls, uint64_t position, char* buffer, size_t most) {
  auto* reader = static_cast<FileReader*>(cls);
  HttpFileBody& file = *reader->file;
  if (position >= file.length) return MHD_CONTENT_READER_END_OF_STREAM;
  const std::uint64_t wanted = std::min<std::uint64_t>(most, file.length - position);
  file.stream->clear();
  file.stream->seekg(static_cast<std::streamoff>(file.offset + position));
  file.stream->read(buffer, static_cast<std::streamsize>(wanted));
  const std::streamsize got = file.stream->gcount();
  // A file that shrank while it was sent ends the reply short: the client sees it cut.
  return got > 0 ? static_cast<ssize_t>(got) : MHD_CONTENT_READER_END_WITH_ERROR;
}

void FreeFileReader(void* cls) { delete static_cast<FileReader*>(cls); }

MHD_Response* LibraryResponse(const HttpResponse& response) {
  MHD_Response* made =
      response.file ? MHD_create_response_from_callback(response.file->length, kFileBlock, ReadFileBlock,
                                                        new FileReader{response.file}, FreeFileReader)
                    : MHD_create_response_from_buffer(response.body.size(), const_cast<char*>(response.body.data()),
                                                      MHD_RESPMEM_MUST_COPY);
  if (made == nullptr) return nullptr;
  for (const auto& [name, value] : response.headers) MHD_add_response_header(made, name.c_str(), value.c_str());
  // One request per connection: its deadline counts from the connection's start.
  MHD_add_response_header(made, MHD_HTTP_HEADER_CONNECTION, "close");
  return made;
}

bool Answer(MHD_Connection* connection, const HttpResponse& response) {
  MHD_Response* made = LibraryResponse(response);
  if (made == nullptr) return false;
  const bool queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), made) == MHD_YES;
  MHD_destroy_response(made);
  return queued;
}

HttpResponse PlainReply(int status, const std::string& text) {
  HttpResponse response;
  response.status = status;
  response.SetContent(text, "text/plain; charset=utf-8");
  return response;
}

// The answer to a request that did not come whole in time, written by the server itself: the
// library is still reading and has nothing to send.
constexpr std::string_view kRequestTimeout =
    "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 20\r\n"
    "Connection: close\r\n\r\n408 Request Timeout\n";

std::uint64_t DeclaredLength(MHD_Connection* connection) {
  const char* text = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  if (text == nullptr) return 0;
  // The library has refused a length that is not a number already.
  return std::strtoull(text, nullptr, 10);
}

MHD_Result CollectField(void* cls, MHD_ValueKind, const char* name, const char* value) {
  static_cast<HttpFields*>(cls)->emplace_back(name, value == nullptr ? "" : value);
  return MHD_YES;
}

}  // namespace

struct HttpDaemon::Request {
  enum class Phase { Head, Body, Routing, Answered };
  Phase phase = Phase::Head;
  bool tooLarge = false;
  HttpRequest exchange;
  HttpResponse response;
};

// A connection carries one request, kept with it: the library reports the end of a request only
// once its handler has seen it, but always the end of a connection.
struct HttpDaemon::Connection {
  Clock::time_point deadline;
  NativeSocket socket = -1;
  std::string address;
  bool overCap = false;          // beyond the total cap: answered 503
  bool requestComplete = false;  // its deadline no longer applies
  bool timedOut = false;
  Request request;
};

struct HttpDaemon::Callbacks {
  static void OnConnection(void* cls, MHD_Connection* connection, void** context,
                           MHD_ConnectionNotificationCode event) {
    auto* self = static_cast<HttpDaemon*>(cls);
    std::lock_guard lock(self->connectionsMutex_);
    if (event == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* peer = new Connection;
      peer->deadline = Clock::now() + self->limits_.requestDeadline;
      const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      if (fd != nullptr) peer->socket = static_cast<NativeSocket>(fd->connect_fd);
      const MHD_ConnectionInfo* client = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
      if (client != nullptr && client->client_addr != nullptr) peer->address = NumericAddress(client->client_addr);
      peer->overCap = self->connections_.size() >= self->limits_.maxConnections;
      self->connections_.insert(peer);
      *context = peer;
    } else if (event == MHD_CONNECTION_NOTIFY_CLOSED) {
      auto* peer = static_cast<Connection*>(*context);
      self->connections_.erase(peer);
      delete peer;
      *context = nullptr;
    }
  }

  static Connection* PeerOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info == nullptr ? nullptr : static_cast<Connection*>(info->socket_context);
  }

  static void* OnRequestLine(void*, const char* target, MHD_Connection* connection) {
    Connection* peer = PeerOf(connection);
    if (peer == nullptr) return nullptr;
    peer->request = Request{};
    peer->request.exchange.target = target == nullptr ? "" : target;
    return &peer->request;
  }

  static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char*, const char* method, const char*,
                              const char* data, size_t* size, void** context) {
    auto* self = static_cast<HttpDaemon*>(cls);
    auto* request = static_cast<Request*>(*context);
    Connection* peer = PeerOf(connection);
    if (request == nullptr || peer == nullptr) return MHD_NO;
    if (request->phase == Request::Phase::Head) request->exchange.method = method == nullptr ? "" : method;
    std::lock_guard lock(self->connectionsMutex_);
    return self->HandleRequest(connection, *peer, *request, data, size) ? MHD_YES : MHD_NO;
  }
};

HttpDaemon::HttpDaemon(HttpGuardLimits limits, HttpDispatch dispatch)
    : limits_(limits), dispatch_(std::move(dispatch)), workers_(kRequestThreads, limits.maxConnections) {}

HttpDaemon::~HttpDaemon() {
  if (listening_ != -1) CloseSocket(listening_);
}

Result<int> HttpDaemon::Bind(const std::string& host, int port) {
  auto opened = OpenListeningSocket(host, port);
  if (!opened) return Fail(opened.error());
  if (listening_ != -1) CloseSocket(listening_);
  listening_ = *opened;
  return LocalPort(listening_);
}

bool HttpDaemon::HandleRequest(MHD_Connection* connection, Connection& peer, Request& request, const char* data,
                               std::size_t* size) {
  if (peer.timedOut) return false;
  switch (request.phase) {
    case Request::Phase::Head:
      // The head is complete: the body, if any, follows in the next calls.
      request.phase = Request::Phase::Body;
      if (peer.overCap) {
        peer.requestComplete = true;
        return Answer(connection, PlainReply(503, "503 Service Unavailable\n"));
      }
      if (DeclaredLength(connection) > limits_.maxBodyBytes) {
        peer.requestComplete = true;
        return Answer(connection, PlainReply(413, "413 Request Entity Too Large\n"));
      }
      return true;
    case Request::Phase::Body:
      if (*size != 0) {
        // A chunked body names no length: what goes beyond the limit is read and dropped, within
        // the request's deadline, and answered 413 at its end.
        if (request.exchange.body.size() + *size > limits_.maxBodyBytes) {
          request.tooLarge = true;
        } else {
          request.exchange.body.append(data, *size);
        }
        *size = 0;
        return true;
      }
      peer.requestComplete = true;
      if (request.tooLarge) return Answer(connection, PlainReply(413, "413 Request Entity Too Large\n"));
      request.exchange.remoteAddress = peer.address;
      MHD_get_connection_values(connection, MHD_HEADER_KIND, CollectField, &request.exchange.headers);
      {
        RequestTarget target = ParseRequestTarget(request.exchange.target);
        request.exchange.path = std::move(target.path);
        request.exchange.params = std::move(target.params);
      }
      request.phase = Request::Phase::Routing;
      // Suspended before the route may resume it; resumed at once when no thread takes it.
      MHD_suspend_connection(connection);
      if (!workers_.Post([this, connection, &request] {
            try {
              dispatch_(request.exchange, request.response);
            } catch (const std::exception&) {
              request.response = PlainReply(500, "500 Internal Server Error\n");
            }
            MHD_resume_connection(connection);
          })) {
        request.response = PlainReply(503, "503 Service Unavailable\n");
        MHD_resume_connection(connection);
      }
      return true;
    case Request::Phase::Routing:
      request.phase = Request::Phase::Answered;
      return Answer(connection, request.response);
    case Request::Phase::Answered:
      break;
  }
  return false;
}

milliseconds HttpDaemon::CutLateRequests() {
  std::lock_guard lock(connectionsMutex_);
  const auto now = Clock::now();
  milliseconds wait = kLongestWatch;
  for (Connection* peer : connections_) {
    if (peer->requestComplete || peer->timedOut) continue;
    if (now < peer->deadline) {
      wait = std::min(wait, std::chrono::ceil<milliseconds>(peer->deadline - now));
      continue;
    }
    peer->timedOut = true;
    (void)SendToSocket(peer->socket, kRequestTimeout.data(), kRequestTimeout.size());
    CutConnection(peer->socket);
  }
  return wait;
}

Result<void> HttpDaemon::Serve() {
  if (listening_ == -1) return Fail("http: server is not bound to a port");
  if (auto started = workers_.Start(); !started) return started;
  const auto seconds = [](milliseconds span) {
    return static_cast<unsigned>(std::max<milliseconds::rep>(1, (span.count() + 999) / 1000));
  };
  // The library picks the system's best way to poll: epoll here, poll on Windows.
  daemon_ = MHD_start_daemon(
      MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, &Callbacks::OnRequest, this,
      MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(listening_),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.maxHeadBytes,
      // Past the cap as many again are taken in to be told 503; beyond those they are closed.
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(limits_.maxConnections * 2),
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(limits_.maxConnectionsPerAddress),
      MHD_OPTION_CONNECTION_TIMEOUT, seconds(limits_.writeStall),
      MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::OnConnection, this,
      MHD_OPTION_URI_LOG_CALLBACK, &Callbacks::OnRequestLine, this,
      MHD_OPTION_END);
  if (daemon_ == nullptr) {
    workers_.StopAndJoin();
    return Fail("http: the server could not start");
  }
  listening_ = -1;  // the library closes it now
  {
    std::unique_lock lock(stopMutex_);
    milliseconds wait = kLongestWatch;
    while (!stopRequested_) {
      stopped_.wait_for(lock, wait);
      lock.unlock();
      wait = CutLateRequests();
      lock.lock();
    }
  }
  // The routes still running resume their connections before the library lets them go.
  workers_.StopAndJoin();
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  return Fail("http: Server closed");
}

void HttpDaemon::Stop() {
  {
    std::lock_guard lock(stopMutex_);
    stopRequested_ = true;
  }
  stopped_.notify_all();
}

}  // namespace orvik
