#include "platform/socket_options.h"

#include <sys/socket.h>

#include <cerrno>
#include <system_error>

namespace orvik {

void SetExclusiveListenOptions(NativeSocket socket) {
  int on = 1;
  // Only SO_REUSEADDR: SO_REUSEPORT would let a second listener share the port.
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
}

std::string LastSocketErrorText() { return std::system_category().message(errno); }

}  // namespace orvik
