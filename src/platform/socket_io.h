#pragma once
// What the local HTTP server does to a client's socket beside the server library: a short
// answer written directly, and a connection cut that the library then notices and closes.
#include <cstddef>

#include "platform/socket_options.h"

namespace orvik {

// As send: the bytes moved, below 0 on an error (also when the socket would block). A peer
// that has gone away never raises a signal.
long SendToSocket(NativeSocket socket, const char* data, std::size_t size);

// Ends both directions of the connection: the owner of the socket sees its end at once and
// closes it. The socket itself stays open.
void CutConnection(NativeSocket socket);

}  // namespace orvik
