#include "platform/listen_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvik {

Result<NativeSocket> OpenListeningSocket(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int failed = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); failed != 0) {
    return Fail(gai_strerror(failed));
  }
  int lastError = EADDRNOTAVAIL;
  for (const addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
    const int listening = socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol);
    if (listening < 0) {
      lastError = errno;
      continue;
    }
    SetExclusiveListenOptions(listening);
    if (bind(listening, candidate->ai_addr, candidate->ai_addrlen) == 0 && listen(listening, SOMAXCONN) == 0) {
      freeaddrinfo(found);
      return NativeSocket{listening};
    }
    lastError = errno;
    close(listening);
  }
  freeaddrinfo(found);
  return Fail(std::system_category().message(lastError));
}

void CloseSocket(NativeSocket socket) { close(static_cast<int>(socket)); }

}  // namespace orvik
