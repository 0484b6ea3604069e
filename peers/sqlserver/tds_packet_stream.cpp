/*
 * Reassembles client messages from socket packets and cuts server messages into packets. The
 * reader takes a header, then its body, and loops until a packet carries the end-of-message bit.
 * The writer collects output in one buffer: appending sends packets once more than one body is
 * waiting, and EndMessage must follow to send the rest with the end bit. After a packet that is
 * not the last, the writer also looks for an ATTENTION and keeps the finding for AttentionSeen.
 */
#include "tds_packet_stream.h"

#include <algorithm>

#include "tds_byte_reader.h"
#include "tds_text_codec.h"

namespace emu {

namespace {
constexpr uint8_t kEndOfMessage = 0x01;
constexpr uint8_t kIgnore = 0x02;
constexpr uint8_t kResetConnection = 0x08;
}

TdsMessage TdsPacketReader::ReadMessage() {
  TdsMessage message{};
  bool first = true;
  for (;;) {
    char header[kPacketHeaderSize];
    socket_.ReadExact(header, sizeof header);
    auto type = static_cast<TdsMessageType>(static_cast<uint8_t>(header[0]));
    uint8_t status = static_cast<uint8_t>(header[1]);
    // Big-endian, and it counts the header too: bytes 10 00 (hex) mean 4096, so 4088 body bytes
    // follow.
    size_t length = (static_cast<uint8_t>(header[2]) << 8) | static_cast<uint8_t>(header[3]);
    if (length < kPacketHeaderSize) throw TdsProtocolError("packet length smaller than its header");
    if (length > packetSizeLimit_) throw TdsProtocolError("packet larger than the negotiated packet size");
    if (first) {
      message.type = type;
      message.resetConnection = status & kResetConnection;
    } else if (type != message.type) {
      throw TdsProtocolError("packet type changed inside a message");
    }
    size_t body = length - kPacketHeaderSize;
    // Checked before the resize, so an oversized message is refused before this body takes memory.
    if (message.payload.size() + body > kLargestMessageSize) throw TdsProtocolError("message too large");
    size_t at = message.payload.size();
    message.payload.resize(at + body);
    socket_.ReadExact(message.payload.data() + at, body);
    first = false;
    if (status & kEndOfMessage) {
      message.ignored = status & kIgnore;
      return message;
    }
  }
}

void TdsMessageWriter::Unsigned(uint64_t v, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) buffer_ += static_cast<char>((v >> (8 * i)) & 0xFF);
  FlushFullPackets();
}

void TdsMessageWriter::Bytes(std::string_view data) {
  buffer_.append(data);
  FlushFullPackets();
}

namespace {
std::string CappedUtf16(std::string_view utf8, size_t maxUnits) {
  std::string utf16 = Utf8ToUtf16Le(utf8);
  // Two bytes per unit, so the count the callers write is exactly half the bytes that follow.
  if (utf16.size() > 2 * maxUnits) utf16.resize(2 * maxUnits);
  return utf16;
}
}  // namespace

void TdsMessageWriter::BVarChar(std::string_view utf8) {
  std::string utf16 = CappedUtf16(utf8, 0xFF);
  U8(static_cast<uint8_t>(utf16.size() / 2));
  Bytes(utf16);
}

void TdsMessageWriter::UsVarChar(std::string_view utf8, size_t maxUnits) {
  std::string utf16 = CappedUtf16(utf8, std::min<size_t>(maxUnits, 0xFFFF));
  U16(static_cast<uint16_t>(utf16.size() / 2));
  Bytes(utf16);
}

size_t TdsMessageWriter::BVarCharSize(std::string_view utf8) { return 1 + CappedUtf16(utf8, 0xFF).size(); }

size_t TdsMessageWriter::UsVarCharSize(std::string_view utf8, size_t maxUnits) {
  return 2 + CappedUtf16(utf8, std::min<size_t>(maxUnits, 0xFFFF)).size();
}

// A body that fits exactly stays back. With 4096-byte packets a body is 4088 bytes: 10000 buffered
// bytes go out as two packets and leave 1824.
void TdsMessageWriter::FlushFullPackets() {
  size_t body = packetSize_ - kPacketHeaderSize;
  if (buffer_.size() < body) return;
  size_t sent = 0;
  // Keep the tail: the last packet of a message must carry the end-of-message flag.
  while (buffer_.size() - sent > body) {
    SendPacket(std::string_view(buffer_).substr(sent, body), false);
    sent += body;
  }
  buffer_.erase(0, sent);
}

void TdsMessageWriter::EndMessage() {
  SendPacket(buffer_, true);
  buffer_.clear();
  packetId_ = 1;
}

void TdsMessageWriter::SendPacket(std::string_view body, bool last) {
  size_t length = body.size() + kPacketHeaderSize;
  char header[kPacketHeaderSize] = {
      static_cast<char>(TdsMessageType::TabularResult),
      static_cast<char>(last ? kEndOfMessage : 0),
      static_cast<char>(length >> 8),
      static_cast<char>(length & 0xFF),
      static_cast<char>(spid_ >> 8),
      static_cast<char>(spid_ & 0xFF),
      static_cast<char>(packetId_++),
      0};
  std::string packet(header, sizeof header);
  packet.append(body);
  socket_.WriteAll(packet);
  // Once seen, the flag stays set until ClearAttention, so later packets skip the look. After the
  // last packet there is no look either: an ATTENTION arriving then is left for the reader.
  if (!last && !attentionSeen_) {
    char peek[kPacketHeaderSize];
    attentionSeen_ = socket_.HasPending(peek, sizeof peek) &&
                     static_cast<TdsMessageType>(static_cast<uint8_t>(peek[0])) == TdsMessageType::Attention;
  }
}

}  // namespace emu
