#pragma once
// The socket a database driver keeps for one connection. The driver does not hand it out, so it
// is found as the one socket that appeared while the driver connected; then a statement the
// server never answers can be cut off from another thread.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/socket_options.h"

namespace orvik {

struct DriverSocket {
  NativeSocket socket = 0;
  uint64_t identity = 0;  // tells the socket from a later one that reuses its number
  int peerPort = 0;
};

// The process's connected TCP sockets; none where the platform cannot list them.
std::vector<DriverSocket> ConnectedTcpSockets();

// Ends both directions of the socket, when it still is that socket: a read or write waiting on
// it in another thread returns at once. The descriptor stays open for its owner to close.
void ShutDownDriverSocket(const DriverSocket& socket);

}  // namespace orvik
