#pragma once
// The socket API of posix systems: addresses, names and their lengths.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace orvik {

using SocketLength = socklen_t;
using SystemSocket = int;

}  // namespace orvik
