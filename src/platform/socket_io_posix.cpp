#include "platform/socket_io.h"

#include <sys/socket.h>

#include <cerrno>

namespace orvik {

long SendToSocket(NativeSocket socket, const char* data, std::size_t size) {
  long sent;
  do {
    sent = send(static_cast<int>(socket), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

void CutConnection(NativeSocket socket) { shutdown(static_cast<int>(socket), SHUT_RDWR); }

}  // namespace orvik
