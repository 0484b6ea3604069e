#pragma once
// A connected TCP socket: exact reads, full writes. Failures throw TdsConnectionClosed.
#include <cstddef>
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
  bool HasPending(char* peekBuffer, size_t n);

 private:
  int fd_;
};

}  // namespace emu
