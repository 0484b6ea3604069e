#pragma once
// A raw TDS client for tests that must send what no real driver would: hand-made packets,
// broken headers, malformed requests.
#include <cstdint>
#include <optional>
#include <string>

namespace orvik::test {

class RawTdsClient {
 public:
  explicit RawTdsClient(int port);
  ~RawTdsClient();
  RawTdsClient(const RawTdsClient&) = delete;
  RawTdsClient& operator=(const RawTdsClient&) = delete;

  void SendBytes(const std::string& bytes);
  // Sends one message in packets of `packetSize` bytes.
  void SendMessage(uint8_t type, const std::string& payload, size_t packetSize = 4096);
  // The next whole reply, or nothing once the server has closed the connection.
  std::optional<std::string> ReadMessage();
  // Stops sending and reads until the server closes; true when it did.
  bool ServerClosesAfterSending();
  // PRELOGIN and LOGIN7; returns the login reply.
  std::optional<std::string> Login(const std::string& user, const std::string& password, const std::string& database);

 private:
  bool ReadExact(char* buffer, size_t n);
  int fd_ = -1;
};

// ALL_HEADERS with a transaction descriptor, as drivers put before batches and RPCs.
std::string AllHeaders();
// UTF-16LE of an ASCII text.
std::string Utf16(const std::string& ascii);
// True when the token stream holds a well-formed ERROR token with this number.
bool HasError(const std::string& reply, uint32_t number);

}  // namespace orvik::test
