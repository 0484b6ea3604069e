#include "tds_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace emu {

TdsSocket::~TdsSocket() { close(fd_); }

void TdsSocket::ReadExact(char* buffer, size_t n) {
  while (n > 0) {
    ssize_t got = recv(fd_, buffer, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw TdsConnectionClosed("connection closed by the client");
    buffer += got;
    n -= static_cast<size_t>(got);
  }
}

void TdsSocket::WriteAll(std::string_view data) {
  while (!data.empty()) {
    ssize_t sent = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) throw TdsConnectionClosed("connection lost while sending");
    data.remove_prefix(static_cast<size_t>(sent));
  }
}

bool TdsSocket::HasPending(char* peekBuffer, size_t n) {
  ssize_t got = recv(fd_, peekBuffer, n, MSG_PEEK | MSG_DONTWAIT);
  return got == static_cast<ssize_t>(n);
}

}  // namespace emu
