#include "raw_tds_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace orvik::test {

namespace {

// Writes the low byte first: 0x0409 in 4 bytes becomes 09 04 00 00.
void Append(std::string& out, uint64_t v, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string Login7(const std::string& user, const std::string& password, const std::string& database) {
  std::string encoded = Utf16(password);
  for (char& c : encoded) {
    auto b = static_cast<uint8_t>(c);
    // TDS wants each password byte with its halves swapped and then XORed with 0xA5: 'a' is 0x61,
    // becomes 0x16 and is sent as 0xB3.
    c = static_cast<char>(static_cast<uint8_t>(((b << 4) | (b >> 4)) ^ 0xA5));
  }
  // The order is fixed by the login record's offset table; the empty entry keeps its slot with
  // length 0.
  const std::string fields[] = {Utf16("testhost"), Utf16(user), encoded, Utf16("raw"), Utf16("127.0.0.1"),
                                "", Utf16("raw"), Utf16("us_english"), Utf16(database)};
  // Offsets count from the start of the record: 4 bytes of total length, 32 up to the table, 36
  // for nine entries, 6 for the client id, 12 for three empty entries and 4 at the end make 94.
  // Adding a header field means changing this too.
  constexpr size_t kFixed = 94;
  std::string head, data;
  Append(head, 0x74000004, 4);
  Append(head, 4096, 4);
  Append(head, 0, 4);  // client version
  Append(head, 0, 4);  // process id
  Append(head, 0, 4);  // connection id
  head += std::string("\xE0\x03\x00\x00", 4);  // option and type flags
  Append(head, 0, 4);
  Append(head, 0x0409, 4);
  size_t offset = kFixed;
  for (const auto& f : fields) {
    Append(head, offset, 2);
    // Offsets are in bytes but lengths in characters: "raw" takes 6 bytes and is written as 3.
    Append(head, f.size() / 2, 2);
    data += f;
    offset += f.size();
  }
  head.append(6, '\0');  // client id
  Append(head, offset, 2), Append(head, 0, 2);  // SSPI
  Append(head, offset, 2), Append(head, 0, 2);  // attach file
  Append(head, offset, 2), Append(head, 0, 2);  // change password
  Append(head, 0, 4);
  std::string out;
  Append(out, 4 + head.size() + data.size(), 4);
  return out + head + data;
}

}  // namespace

std::string Utf16(const std::string& ascii) {
  std::string out;
  // Correct for ASCII only, where the high byte is zero: "ab" becomes 61 00 62 00.
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

std::string AllHeaders() {
  std::string out;
  // The total counts itself: 4 + 4 + 2 + 8 + 4 = 22, and the single header inside takes the
  // remaining 18.
  Append(out, 22, 4);  // total
  Append(out, 18, 4);  // header length
  Append(out, 2, 2);   // transaction descriptor header
  Append(out, 0, 8);
  Append(out, 1, 4);   // outstanding requests
  return out;
}

bool HasError(const std::string& reply, uint32_t number) {
  std::string needle = "\xAA";
  for (size_t at = reply.find(needle); at != std::string::npos; at = reply.find(needle, at + 1)) {
    if (at + 7 > reply.size()) break;
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(reply[at + 3 + i]);
    size_t length = static_cast<uint8_t>(reply[at + 1]) | (static_cast<uint8_t>(reply[at + 2]) << 8);
    // The token's own length must lead to the next token (a DONE of some kind, another message,
    // or the ENVCHANGE of the transaction the error ended).
    size_t next = at + 3 + length;
    uint8_t following = next < reply.size() ? static_cast<uint8_t>(reply[next]) : 0;
    bool wellFormed = following >= 0xFD || following == 0xAA || following == 0xAC || following == 0xE3;
    if (n == number && wellFormed) return true;
  }
  return false;
}

RawTdsClient::RawTdsClient(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("cannot connect");
  // A reply that never comes fails the read in seconds instead of hanging the test.
  timeval deadline{.tv_sec = 20, .tv_usec = 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
}

RawTdsClient::~RawTdsClient() { close(fd_); }

void RawTdsClient::SendBytes(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the test process.
    ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the server may close on us; the test checks that separately
    sent += static_cast<size_t>(n);
  }
}

void RawTdsClient::SendMessage(uint8_t type, const std::string& payload, size_t packetSize) {
  size_t body = packetSize - 8;
  size_t at = 0;
  uint8_t id = 1;
  // The body runs at least once, so an empty payload still sends one packet marked as last. With
  // packetSize 4096 a payload of 5000 bytes goes out as 4088 and 912. The header's length includes
  // its own 8 bytes, high byte first, and packetSize must exceed 8 for the loop to advance.
  do {
    size_t n = std::min(body, payload.size() - at);
    bool last = at + n == payload.size();
    std::string packet{static_cast<char>(type), static_cast<char>(last ? 1 : 0), static_cast<char>((n + 8) >> 8),
                       static_cast<char>((n + 8) & 0xFF), 0, 0, static_cast<char>(id++), 0};
    SendBytes(packet + payload.substr(at, n));
    at += n;
  } while (at < payload.size());
}

bool RawTdsClient::ReadExact(char* buffer, size_t n) {
  while (n > 0) {
    // recv may deliver less than asked, so this repeats until n bytes are in; a close, an error or
    // the receive timeout gives false.
    ssize_t got = recv(fd_, buffer, n, 0);
    if (got <= 0) return false;
    buffer += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

std::optional<std::string> RawTdsClient::ReadMessage() {
  std::string message;
  for (;;) {
    char header[8];
    if (!ReadExact(header, 8)) return std::nullopt;
    size_t length = (static_cast<uint8_t>(header[2]) << 8) | static_cast<uint8_t>(header[3]);
    std::string body(length - 8, '\0');
    if (!ReadExact(body.data(), body.size())) return std::nullopt;
    message += body;
    // The lowest status bit marks the last packet of a message.
    if (header[1] & 1) return message;
  }
}

bool RawTdsClient::ServerClosesAfterSending() {
  // Ends only the sending side, so replies still in flight can be drained, but nothing more can be
  // sent on this client. A reset counts as closed; a receive timeout returns false.
  shutdown(fd_, SHUT_WR);
  char buffer[4096];
  for (;;) {
    ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got == 0) return true;
    if (got < 0) return errno == ECONNRESET;
  }
}

std::optional<std::string> RawTdsClient::Login(const std::string& user, const std::string& password, const std::string& database) {
  // The explicit length is needed because the bytes include zeros, at which a plain literal would
  // be cut.
  const std::string prelogin("\x00\x00\x0B\x00\x06\x01\x00\x11\x00\x01\xFF\x09\x00\x00\x00\x00\x00\x02", 18);
  SendMessage(0x12, prelogin);
  if (!ReadMessage()) return std::nullopt;
  SendMessage(0x10, Login7(user, password, database));
  // A rejected login also returns a message, so a value here is not proof of success; HasError can
  // look for the error number.
  return ReadMessage();
}

}  // namespace orvik::test
