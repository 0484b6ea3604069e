#include "platform/driver_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace orvik {

namespace {

std::optional<DriverSocket> TcpSocket(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return std::nullopt;
  sockaddr_storage peer{};
  length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return std::nullopt;
  int port = 0;
  if (peer.ss_family == AF_INET) {
    port = ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port);
  } else if (peer.ss_family == AF_INET6) {
    port = ntohs(reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port);
  } else {
    return std::nullopt;
  }
  return DriverSocket{fd, static_cast<uint64_t>(info.st_ino), port};
}

}  // namespace

std::vector<DriverSocket> ConnectedTcpSockets() {
  std::vector<DriverSocket> sockets;
  std::error_code ec;
  for (std::filesystem::directory_iterator entry("/proc/self/fd", ec), end; !ec && entry != end;
       entry.increment(ec)) {
    char* rest = nullptr;
    const std::string name = entry->path().filename().string();
    const long fd = std::strtol(name.c_str(), &rest, 10);
    if (rest == name.c_str() || *rest != '\0') continue;
    if (auto socket = TcpSocket(static_cast<int>(fd))) sockets.push_back(*socket);
  }
  return sockets;
}

void ShutDownDriverSocket(const DriverSocket& socket) {
  const int fd = static_cast<int>(socket.socket);
  struct stat info {};
  if (fstat(fd, &info) != 0 || static_cast<uint64_t>(info.st_ino) != socket.identity) return;
  shutdown(fd, SHUT_RDWR);
}

}  // namespace orvik
