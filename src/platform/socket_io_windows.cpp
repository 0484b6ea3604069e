#include "platform/socket_io.h"

#include <winsock2.h>

#include <algorithm>
#include <climits>

namespace orvik {

// The server's sockets are non-blocking already: a full send buffer fails at once.
long SendToSocket(NativeSocket socket, const char* data, std::size_t size) {
  return send(static_cast<SOCKET>(socket), data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
}

void CutConnection(NativeSocket socket) { shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

}  // namespace orvik
