/*
 * Reads the two messages that open a TDS connection and builds the fixed answer to the first.
 * ValidatePreLogin checks only that the client's options lie inside the message, while ParseLogin7
 * turns the login record into a Login7. Malformed input throws TdsProtocolError.
 */
#include "tds_login.h"

#include "tds_byte_reader.h"
#include "tds_text_codec.h"

namespace emu {

namespace {

constexpr uint8_t kOptionVersion = 0x00;
constexpr uint8_t kOptionEncryption = 0x01;
constexpr uint8_t kOptionTerminator = 0xFF;
constexpr uint8_t kEncryptNotSupported = 0x02;
constexpr size_t kLogin7FixedSize = 94;

// Passwords travel with their nibbles swapped and XORed with 0xA5.
std::string DecodePassword(std::string_view utf16) {
  std::string plain(utf16);
  for (char& c : plain) {
    // Undoes the client's steps in reverse, XOR first: 'a' (0x61) travels as 0xB3, which gives
    // 0x16 and then 0x61.
    uint8_t b = static_cast<uint8_t>(c) ^ 0xA5;
    c = static_cast<char>(static_cast<uint8_t>((b << 4) | (b >> 4)));
  }
  return Utf16LeToUtf8(plain);
}

}  // namespace

std::string PreLoginResponse() {
  // Offsets count from the start of the payload: two 5-byte entries and the terminator take 11
  // bytes (0x0B), and 6 version bytes lead to 0x11. Another option would shift both.
  const uint8_t bytes[] = {
      kOptionVersion,    0x00, 0x0B, 0x00, 0x06,  // option, offset, length (big-endian)
      kOptionEncryption, 0x00, 0x11, 0x00, 0x01,
      kOptionTerminator,
      16, 0, 0x03, 0xE8, 0x00, 0x00,  // 16.0.1000, sub-build 0
      kEncryptNotSupported};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

void ValidatePreLogin(std::string_view payload) {
  TdsByteReader reader(payload);
  for (;;) {
    uint8_t option = reader.U8();
    if (option == kOptionTerminator) return;
    size_t offset = reader.U16BigEndian();
    size_t length = reader.U16BigEndian();
    if (offset + length > payload.size()) throw TdsProtocolError("PRELOGIN option outside the message");
  }
}

Login7 ParseLogin7(std::string_view payload) {
  TdsByteReader reader(payload);
  Login7 login;
  uint32_t length = reader.U32();
  if (length > payload.size() || length < kLogin7FixedSize) throw TdsProtocolError("bad LOGIN7 length");
  login.tdsVersion = reader.U32();
  login.packetSize = reader.U32();
  reader.Skip(4 + 4 + 4);          // client program version, process id, connection id
  reader.Skip(4);                  // option flags 1 and 2, type flags, option flags 3
  reader.Skip(4 + 4);              // time zone, LCID
  // Each call reads the next offset and length pair, so the calls must keep the record's field
  // order, even for values nobody uses. Lengths count UTF-16 units: offset 94 with length 3 covers
  // bytes 94 to 99.
  auto text = [&](bool password = false) {
    size_t offset = reader.U16();
    size_t chars = reader.U16();
    if (offset + 2 * chars > length) throw TdsProtocolError("LOGIN7 field outside the message");
    std::string_view raw = payload.substr(offset, 2 * chars);
    return password ? DecodePassword(raw) : Utf16LeToUtf8(raw);
  };
  login.hostName = text();
  login.userName = text();
  login.password = text(true);
  login.appName = text();
  login.serverName = text();
  reader.Skip(4);  // extension (feature options are not needed here)
  text();          // client interface name
  login.language = text();
  login.database = text();
  return login;
}

}  // namespace emu
