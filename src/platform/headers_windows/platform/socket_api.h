#pragma once
// The socket API of Windows (Winsock 2): addresses, names and their lengths.
#include <winsock2.h>
#include <ws2tcpip.h>

namespace orvik {

using SocketLength = int;
using SystemSocket = SOCKET;

}  // namespace orvik
