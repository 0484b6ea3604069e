#include "platform/listen_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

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

void CloseSocket(NativeSocket socket) { closesocket(static_cast<SOCKET>(socket)); }

}  // namespace orvik
