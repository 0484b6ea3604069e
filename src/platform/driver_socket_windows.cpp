#include "platform/driver_socket.h"

namespace orvik {

// Windows gives no list of a process's sockets: there the driver's own handling of a cancel the
// server does not acknowledge applies.
std::vector<DriverSocket> ConnectedTcpSockets() { return {}; }

void ShutDownDriverSocket(const DriverSocket&) {}

}  // namespace orvik
