#pragma once
// Reading and writing a connected socket with a time limit on each wait, for the local HTTP
// server's own connection handling.
#include <chrono>
#include <cstddef>

#include "platform/socket_options.h"

namespace orvik {

enum class SocketDirection { Read, Write };

// True when the socket can be read (data or the peer's close) or written within `wait`.
bool WaitForSocket(NativeSocket socket, SocketDirection direction, std::chrono::milliseconds wait);

// As recv and send: the bytes moved, 0 at the peer's close (reading), below 0 on an error.
// A peer that has gone away never raises a signal.
long ReceiveFromSocket(NativeSocket socket, char* buffer, std::size_t size);
long SendToSocket(NativeSocket socket, const char* data, std::size_t size);

// Tells the peer that nothing more will be sent; its bytes can still be read.
void StopSending(NativeSocket socket);

}  // namespace orvik
