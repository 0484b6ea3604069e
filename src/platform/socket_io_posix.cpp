/*
 * Wraps poll, recv, send and shutdown for one connected socket. The first three are repeated when
 * a signal interrupts them, so callers never see EINTR as a failure.
 */
#include "platform/socket_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace orvik {

bool WaitForSocket(NativeSocket socket, SocketDirection direction, std::chrono::milliseconds wait) {
  pollfd watched{static_cast<int>(socket), static_cast<short>(direction == SocketDirection::Read ? POLLIN : POLLOUT), 0};
  // A negative timeout would make poll wait forever, so it becomes 0, an immediate check; a huge
  // one is capped at what an int holds.
  const auto limit = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, INT_MAX));
  int ready;
  do {
    ready = poll(&watched, 1, limit);
  } while (ready < 0 && errno == EINTR);
  // An error or hang-up also counts as ready; the recv or send that follows then reports it.
  return ready > 0;
}

long ReceiveFromSocket(NativeSocket socket, char* buffer, std::size_t size) {
  long received;
  do {
    received = recv(static_cast<int>(socket), buffer, size, 0);
  } while (received < 0 && errno == EINTR);
  return received;
}

long SendToSocket(NativeSocket socket, const char* data, std::size_t size) {
  long sent;
  do {
    // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which by default
    // ends the process.
    sent = send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

void StopSending(NativeSocket socket) { shutdown(static_cast<int>(socket), SHUT_WR); }

}  // namespace orvik
