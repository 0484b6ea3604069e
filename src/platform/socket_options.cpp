/*
 * Sets the address option of a listening socket and turns the last socket error into text,
 * choosing the platform's calls at compile time.
 */
#include "platform/socket_options.h"

#ifdef _WIN32
#include <winsock2.h>

#include <system_error>
#else
#include <sys/socket.h>

#include <cerrno>
#include <system_error>
#endif

namespace orvik {

// Call it before bind: the option governs how the address is claimed there.
void SetExclusiveListenOptions(NativeSocket socket) {
  int on = 1;
#ifdef _WIN32
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&on), sizeof(on));
#else
  // Only SO_REUSEADDR: SO_REUSEPORT would let a second listener share the port.
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
#endif
}

// Call it straight after the failure, since a later system call can overwrite the stored error
// code.
std::string LastSocketErrorText() {
#ifdef _WIN32
  return std::system_category().message(WSAGetLastError());
#else
  return std::system_category().message(errno);
#endif
}

}  // namespace orvik
