/*
 * Offers the same waits and transfers through Winsock. The casts turn the platform-neutral
 * NativeSocket back into a SOCKET.
 */
#include "platform/socket_io.h"

#include <winsock2.h>

#include <algorithm>
#include <climits>

namespace orvik {

bool WaitForSocket(NativeSocket socket, SocketDirection direction, std::chrono::milliseconds wait) {
  WSAPOLLFD watched{static_cast<SOCKET>(socket), static_cast<SHORT>(direction == SocketDirection::Read ? POLLRDNORM : POLLWRNORM), 0};
  // Clamped because a negative timeout would make WSAPoll wait without limit.
  const auto limit = static_cast<INT>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, INT_MAX));
  return WSAPoll(&watched, 1, limit) > 0;
}

long ReceiveFromSocket(NativeSocket socket, char* buffer, std::size_t size) {
  // Winsock takes the length as an int, so a larger buffer is filled only in part; the returned
  // count tells how much arrived.
  return recv(static_cast<SOCKET>(socket), buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
}

// The count can be below size, so the caller must send the rest itself.
long SendToSocket(NativeSocket socket, const char* data, std::size_t size) {
  return send(static_cast<SOCKET>(socket), data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
}

void StopSending(NativeSocket socket) { shutdown(static_cast<SOCKET>(socket), SD_SEND); }

}  // namespace orvik
