#pragma once
// Bounds-checked reading of client messages: every read past the end throws TdsProtocolError,
// so a malformed message can never make us read outside the buffer.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace emu {

class TdsProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TdsByteReader {
 public:
  explicit TdsByteReader(std::string_view data) : data_(data) {}

  size_t Position() const { return pos_; }
  size_t Remaining() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ >= data_.size(); }
  void Seek(size_t pos) {
    if (pos > data_.size()) throw TdsProtocolError("offset beyond the message");
    pos_ = pos;
  }

  std::string_view Bytes(size_t n) {
    if (n > Remaining()) throw TdsProtocolError("the message ended unexpectedly");
    std::string_view out = data_.substr(pos_, n);
    pos_ += n;
    return out;
  }
  void Skip(size_t n) { Bytes(n); }

  uint8_t U8() { return static_cast<uint8_t>(Bytes(1)[0]); }
  uint16_t U16() { return static_cast<uint16_t>(Unsigned(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Unsigned(4)); }
  uint64_t U64() { return Unsigned(8); }
  uint16_t U16BigEndian() {
    std::string_view b = Bytes(2);
    return static_cast<uint16_t>((static_cast<uint8_t>(b[0]) << 8) | static_cast<uint8_t>(b[1]));
  }

  // Little-endian unsigned integer of 1..8 bytes.
  uint64_t Unsigned(size_t n) {
    std::string_view b = Bytes(n);
    uint64_t v = 0;
    for (size_t i = n; i-- > 0;) v = (v << 8) | static_cast<uint8_t>(b[i]);
    return v;
  }

  // UTF-16LE text of `chars` code units, kept as raw bytes.
  std::string_view Utf16(size_t chars) { return Bytes(chars * 2); }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

}  // namespace emu
