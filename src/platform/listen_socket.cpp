#include "platform/listen_socket.h"

#include <cstring>

#include "platform/socket_api.h"

namespace orvik {

int LocalPort(NativeSocket socket) {
  sockaddr_storage address{};
  SocketLength length = sizeof address;
  if (getsockname(static_cast<SystemSocket>(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  return -1;
}

std::string NumericAddress(const void* address) {
  const auto* generic = static_cast<const sockaddr*>(address);
  sockaddr_in mapped{};
  SocketLength length = sizeof(sockaddr_in);
  if (generic->sa_family == AF_INET6) {
    const auto* v6 = static_cast<const sockaddr_in6*>(address);
    length = sizeof(sockaddr_in6);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      mapped.sin_family = AF_INET;
      std::memcpy(&mapped.sin_addr, v6->sin6_addr.s6_addr + 12, 4);
      generic = reinterpret_cast<const sockaddr*>(&mapped);
      length = sizeof mapped;
    }
  } else if (generic->sa_family != AF_INET) {
    return {};
  }
  char text[NI_MAXHOST];
  if (getnameinfo(generic, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) return {};
  return text;
}

}  // namespace orvik
