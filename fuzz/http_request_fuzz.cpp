// Whatever bytes a client sends, as one connection to the real local HTTP server on loopback
// (its file folder holds a small package): the server answers with a well-formed status line
// or closes, never hands a route more than the body limit, never announces a reply larger than
// what it holds, and keeps serving.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "app/local_http.h"
#include "fuzz_check.h"

namespace fs = std::filesystem;
using orvik::fuzz::Require;

namespace {

constexpr std::size_t kBodyLimit = 64 * 1024;
// The largest reply the scratch folder can give: its package file is far smaller.
constexpr std::uint64_t kLargestReply = 1 << 20;

fs::path scratch;

void RemoveScratch() {
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

// The server, with a scratch file folder, for the whole run. The working folder stays: the
// corpus paths may be relative to it.
int ServerPort() {
  std::string pattern = (fs::temp_directory_path() / "orvik-http-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  scratch = pattern;
  std::atexit(RemoveScratch);
  const fs::path package = scratch / "file" / "3.2.0" / "KELVO服务器";
  fs::create_directories(package);
  std::ofstream(package / "update.inf") << "[update]\nversion=3.2.0\n";
  // Never destroyed: it serves until the process ends.
  static auto* server = new orvik::LocalHttpServer(
      [](const orvik::HttpRequest& req, orvik::HttpResponse& res) {
        Require(req.body.size() <= kBodyLimit, "a route never gets more than the body limit");
        res.SetContent("ok\n", "text/plain; charset=utf-8");
      },
      // A short deadline: an input that is not a whole request is answered 408 soon.
      scratch / "file", orvik::HttpGuardLimits{.requestDeadline = std::chrono::milliseconds(50)});
  if (!server->Bind("127.0.0.1:0")) std::abort();
  std::thread([] { (void)server->Serve(); }).detach();
  return server->Port();
}

std::string Exchange(int port, std::string_view request) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval wait{10, 0};
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Require(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "the server keeps serving");
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t moved = ::send(socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (moved <= 0) break;  // the server has answered and closed already
    sent += static_cast<std::size_t>(moved);
  }
  // The connection stays open (a client's half close ends it for the server): the server
  // answers, or closes, or answers 408 at the deadline.
  std::string reply;
  char buffer[16384];
  for (ssize_t got; (got = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(got));
  ::close(socket);
  return reply;
}

void CheckReply(std::string_view reply) {
  if (reply.empty()) return;
  Require(reply.size() >= 12 && reply.starts_with("HTTP/1.") && reply[8] == ' ' && reply[9] >= '1' &&
              reply[9] <= '5' && std::isdigit(static_cast<unsigned char>(reply[10])) &&
              std::isdigit(static_cast<unsigned char>(reply[11])),
          "a reply starts with a status line");
  const std::size_t headEnd = reply.find("\r\n\r\n");
  const std::string_view head = reply.substr(0, headEnd);
  for (std::size_t line = head.find("\r\n"); line != std::string_view::npos; line = head.find("\r\n", line + 2)) {
    const std::string_view field = head.substr(line + 2, head.find("\r\n", line + 2) - line - 2);
    constexpr std::string_view kLength = "Content-Length: ";
    if (field.size() > kLength.size() && std::string_view(field).substr(0, kLength.size()) == kLength) {
      Require(std::strtoull(std::string(field.substr(kLength.size())).c_str(), nullptr, 10) <= kLargestReply,
              "a reply never announces more than the server holds");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int port = ServerPort();
  CheckReply(Exchange(port, std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
