#pragma once
// The listening socket of the local HTTP server, opened by the agent itself so that a port held
// by another process is found at start-up, and the peers' addresses as text.
#include <string>

#include "core/result.h"
#include "platform/socket_options.h"

namespace orvik {

// A TCP socket listening on `host` (a numeric address or a name) and `port` (0: one the system
// picks), with the exclusive listen options. The error is the system's text.
Result<NativeSocket> OpenListeningSocket(const std::string& host, int port);

// The local port a socket is bound to; -1 when it cannot be told.
int LocalPort(NativeSocket socket);

void CloseSocket(NativeSocket socket);

// A socket address (a struct sockaddr) as numeric text; an IPv4 address mapped into IPv6 as
// plain IPv4. Empty when it cannot be shown.
std::string NumericAddress(const void* address);

}  // namespace orvik
