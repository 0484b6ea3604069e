#pragma once
// Socket details of the local HTTP server that differ between platforms.
#include <cstdint>
#include <string>

namespace orvik {

// Wide enough for a posix descriptor and for a Windows SOCKET handle.
using NativeSocket = std::intptr_t;

// Options for the listening socket: a restarted agent may reuse a port in TIME_WAIT, but a
// second instance must never bind a port that a running one listens on.
void SetExclusiveListenOptions(NativeSocket socket);

// Text of the last socket error of this thread (after a failed bind, for example).
std::string LastSocketErrorText();

}  // namespace orvik
