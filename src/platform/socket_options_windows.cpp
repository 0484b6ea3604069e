#include "platform/socket_options.h"

#include <winsock2.h>

#include <system_error>

namespace orvik {

void SetExclusiveListenOptions(NativeSocket socket) {
  // Windows lets a port in TIME_WAIT be bound again anyway; SO_REUSEADDR there would let a
  // second listener take a port in use.
  int on = 1;
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
             sizeof(on));
}

std::string LastSocketErrorText() { return std::system_category().message(WSAGetLastError()); }

}  // namespace orvik
