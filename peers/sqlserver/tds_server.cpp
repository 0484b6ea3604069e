/*
 * Opens a loopback TCP listener and runs one detached thread per accepted socket. Listen has to
 * succeed before Run, because Run accepts on the descriptor that Listen stores. The threads reach
 * the engine, options, trace and open-connection count through this server, so all of these must
 * outlive them.
 */
#include "tds_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "tds_connection.h"

namespace emu {

namespace {
// Far above what a test or the demo opens; keeps a runaway client from exhausting threads.
constexpr int kMostConnections = 256;
}  // namespace

TdsServer::~TdsServer() {
  if (listenFd_ >= 0) close(listenFd_);
}

int TdsServer::Listen(int port) {
  listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listenFd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int on = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("cannot listen on port " + std::to_string(port) + ": " + std::strerror(errno));
  }
  if (listen(listenFd_, 64) != 0) throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
  socklen_t length = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &length);
  // getsockname has overwritten addr, so a request for port 0 returns the port the kernel picked.
  return ntohs(addr.sin_port);
}

void TdsServer::Run() {
  for (;;) {
    int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0) {
      if (errno != EINTR) std::fprintf(stderr, "accept: %s\n", std::strerror(errno));
      continue;
    }
    if (openConnections_.load() >= kMostConnections) {
      // Over the cap the client sees its connection closed with no reply.
      close(fd);
      continue;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    uint32_t id = nextConnectionId_++;
    // Counted before the thread starts, so the next accept already sees this connection.
    ++openConnections_;
    std::thread([this, fd, id] {
      {
        // The inner scope destroys the connection before its slot is given back.
        TdsConnection connection(fd, id, engine_, options_, trace_);
        connection.Serve();
      }
      --openConnections_;
    }).detach();
  }
}

}  // namespace emu
