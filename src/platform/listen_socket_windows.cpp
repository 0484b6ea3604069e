#include "platform/listen_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <mutex>
#include <system_error>

namespace orvik {
namespace {

// Winsock must be started before the first name lookup; the HTTP library starts it too,
// later, and the count of starts makes both harmless.
void StartWinsockOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

}  // namespace

Result<NativeSocket> OpenListeningSocket(const std::string& host, int port) {
  StartWinsockOnce();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int failed = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); failed != 0) {
    return Fail(std::system_category().message(failed));
  }
  int lastError = WSAEADDRNOTAVAIL;
  for (const addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
    const SOCKET listening = socket(candidate->ai_family, candidate->ai_socktype, candidate->ai_protocol);
    if (listening == INVALID_SOCKET) {
      lastError = WSAGetLastError();
      continue;
    }
    SetHandleInformation(reinterpret_cast<HANDLE>(listening), HANDLE_FLAG_INHERIT, 0);
    SetExclusiveListenOptions(static_cast<NativeSocket>(listening));
    if (bind(listening, candidate->ai_addr, static_cast<int>(candidate->ai_addrlen)) == 0 &&
        listen(listening, SOMAXCONN) == 0) {
      freeaddrinfo(found);
      return static_cast<NativeSocket>(listening);
    }
    lastError = WSAGetLastError();
    closesocket(listening);
  }
  freeaddrinfo(found);
  return Fail(std::system_category().message(lastError));
}

int LocalPort(NativeSocket socket) {
  sockaddr_storage address{};
  int length = sizeof address;
  if (getsockname(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  return -1;
}

void CloseSocket(NativeSocket socket) { closesocket(static_cast<SOCKET>(socket)); }

std::string NumericAddress(const void* address) {
  const auto* generic = static_cast<const sockaddr*>(address);
  sockaddr_in mapped{};
  int length = sizeof(sockaddr_in);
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
