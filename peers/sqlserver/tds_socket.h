#pragma once
// A connected TCP socket: exact reads, full writes. Failures throw TdsConnectionClosed.
#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace emu {

class TdsConnectionClosed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TdsSocket {
 public:
  explicit TdsSocket(int fd) : fd_(fd) {}
  ~TdsSocket();
  TdsSocket(const TdsSocket&) = delete;
  TdsSocket& operator=(const TdsSocket&) = delete;

  void ReadExact(char* buffer, size_t n);
  void WriteAll(std::string_view data);
  // True when at least `n` bytes are waiting, without consuming them or blocking.
  bool HasPending(char* peekBuffer, size_t n) { return Peek(peekBuffer, n) == n; }
  // Copies up to `n` waiting bytes without consuming them or blocking; nothing once the peer
  // has closed the connection.
  std::optional<size_t> Peek(char* buffer, size_t n);
  // Returns when bytes are waiting, the peer has closed, or `deadline` has passed.
  void WaitReadable(std::chrono::steady_clock::time_point deadline);

 private:
  int fd_;
};

}  // namespace emu
