#pragma once
// TDS packets: client messages reassembled from packets, server messages split into packets.
#include <cstdint>
#include <string>
#include <string_view>

#include "tds_socket.h"

namespace emu {

enum class TdsMessageType : uint8_t {
  SqlBatch = 1,
  Rpc = 3,
  TabularResult = 4,
  Attention = 6,
  BulkLoad = 7,
  TransactionManager = 14,
  Login7 = 16,
  Sspi = 17,
  PreLogin = 18,
};

struct TdsMessage {
  TdsMessageType type;
  std::string payload;
  bool ignored = false;          // the client gave the request up before sending it whole
  bool resetConnection = false;  // run it on a session as fresh as after login
};

inline constexpr size_t kPacketHeaderSize = 8;
inline constexpr size_t kDefaultPacketSize = 4096;
inline constexpr size_t kLargestPacketSize = 32767;
// A cap on one client message so that a client cannot make us hold unbounded memory.
inline constexpr size_t kLargestMessageSize = 64 * 1024 * 1024;

class TdsPacketReader {
 public:
  explicit TdsPacketReader(TdsSocket& socket) : socket_(socket) {}
  // Packets larger than this are a protocol violation.
  void SetPacketSizeLimit(size_t limit) { packetSizeLimit_ = limit; }
  // The next whole message. Throws TdsProtocolError on a malformed header or size.
  TdsMessage ReadMessage();

 private:
  TdsSocket& socket_;
  size_t packetSizeLimit_ = kLargestPacketSize;
};

class TdsMessageWriter {
 public:
  TdsMessageWriter(TdsSocket& socket, uint16_t spid) : socket_(socket), spid_(spid) {}
  void SetPacketSize(size_t size) { packetSize_ = size; }

  void U8(uint8_t v) { buffer_ += static_cast<char>(v); FlushFullPackets(); }
  void U16(uint16_t v) { Unsigned(v, 2); }
  void U32(uint32_t v) { Unsigned(v, 4); }
  void U64(uint64_t v) { Unsigned(v, 8); }
  void Unsigned(uint64_t v, size_t bytes);
  void Bytes(std::string_view data);
  // Texts with a 1- or 2-byte length in UTF-16 code units (B_VARCHAR, US_VARCHAR), cut to
  // what the length can express; the *Size functions give the bytes they take.
  void BVarChar(std::string_view utf8);
  void UsVarChar(std::string_view utf8, size_t maxUnits = 0xFFFF);
  static size_t BVarCharSize(std::string_view utf8);
  static size_t UsVarCharSize(std::string_view utf8, size_t maxUnits = 0xFFFF);

  // Sends what is left as the last packet of the message.
  void EndMessage();
  // True once the client has sent an ATTENTION while we were still sending.
  bool AttentionSeen() const { return attentionSeen_; }
  void ClearAttention() { attentionSeen_ = false; }

 private:
  void FlushFullPackets();
  void SendPacket(std::string_view body, bool last);

  TdsSocket& socket_;
  uint16_t spid_;
  size_t packetSize_ = kDefaultPacketSize;
  std::string buffer_;
  uint8_t packetId_ = 1;
  bool attentionSeen_ = false;
};

}  // namespace emu
