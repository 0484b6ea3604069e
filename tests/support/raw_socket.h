#pragma once
// Plain TCP sockets for tests that play a client no library would: the headers and the few
// calls that differ between Windows and POSIX.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>

namespace orvik::test {

#ifdef _WIN32
using RawSocket = SOCKET;
// Windows raises no signal for a peer that has gone.
constexpr int kSendWithoutSignal = 0;
inline void CloseRawSocket(RawSocket socket) { closesocket(socket); }
inline void SetReceiveTimeout(RawSocket socket, std::chrono::seconds wait) {
  const DWORD milliseconds = static_cast<DWORD>(std::chrono::milliseconds(wait).count());
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&milliseconds), sizeof milliseconds);
}
// What has arrived, without waiting: the bytes taken, 0 or below when none.
inline long ReceiveArrived(RawSocket socket, char* buffer, int size) {
  WSAPOLLFD watched{socket, POLLRDNORM, 0};
  return WSAPoll(&watched, 1, 0) > 0 ? recv(socket, buffer, size, 0) : 0;
}
#else
using RawSocket = int;
constexpr int kSendWithoutSignal = MSG_NOSIGNAL;
inline void CloseRawSocket(RawSocket socket) { close(socket); }
inline void SetReceiveTimeout(RawSocket socket, std::chrono::seconds wait) {
  timeval time{static_cast<time_t>(wait.count()), 0};
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &time, sizeof time);
}
inline long ReceiveArrived(RawSocket socket, char* buffer, int size) {
  return recv(socket, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
}
#endif

}  // namespace orvik::test
