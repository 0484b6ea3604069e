/*
 * Turns partial, interruptible socket calls into whole reads and writes on a descriptor that the
 * object owns and closes. ReadExact and WriteAll block until done or throw, while Peek and
 * WaitReadable let a caller look for input without consuming it.
 */
#include "tds_socket.h"

#include <poll.h>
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
    // MSG_NOSIGNAL turns a write to a vanished peer into an error return instead of a SIGPIPE that
    // would end the process.
    ssize_t sent = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) throw TdsConnectionClosed("connection lost while sending");
    data.remove_prefix(static_cast<size_t>(sent));
  }
}

std::optional<size_t> TdsSocket::Peek(char* buffer, size_t n) {
  ssize_t got = recv(fd_, buffer, n, MSG_PEEK | MSG_DONTWAIT);
  if (got == 0) return std::nullopt;
  if (got < 0) {
    // 0 means nothing is waiting yet; an empty optional means the connection is gone.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return std::nullopt;
  }
  return static_cast<size_t>(got);
}

void TdsSocket::WaitReadable(std::chrono::steady_clock::time_point deadline) {
  // Rounded up, so a remainder below 1 ms does not become a zero timeout and a busy loop.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return;
  pollfd watched{.fd = fd_, .events = POLLIN, .revents = 0};
  poll(&watched, 1, static_cast<int>(std::min<int64_t>(left.count(), 60'000)));
}

}  // namespace emu
