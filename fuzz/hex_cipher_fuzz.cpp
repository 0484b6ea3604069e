// The enciphered login of System.ini: upper-case hexadecimal DES cipher text, deciphered with a key.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "util/power_des.h"

using orvik::PowerDes;
using orvik::fuzz::Require;

namespace {

// True for an empty text as well, so empty input counts as valid hex below. The unsigned char
// parameter matters, since std::isxdigit is undefined for a negative char.
bool IsHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// The deciphered text is logged and put into the connection string as UTF-8.
bool IsUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte gives the sequence length: 0xE6 shifted right by 4 is 0xE, so three bytes. A
    // stray continuation byte such as 0x80 matches no pattern and gives 0, which fails.
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) return false;
    for (size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    }
    at += length;
  }
  return true;
}

std::string Changed(std::string text, int (*change)(int)) {
  std::transform(text.begin(), text.end(), text.begin(), [&](unsigned char c) { return static_cast<char>(change(c)); });
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // The key takes at most 12 bytes and must be drawn first, because taking the remaining bytes
  // leaves nothing.
  const std::string key = input.ConsumeRandomLengthString(12);
  const std::string hex = input.ConsumeRemainingBytesAsString();

  orvik::Result<std::string> plain = PowerDes::PowerDecryStr(hex, key);
  Require(plain.has_value() == (hex.size() % 2 == 0 && IsHex(hex)), "only odd length or a non-hex digit fails");
  if (!plain) return 0;
  Require(IsUtf8(*plain), "the plain text is UTF-8");
  const orvik::Result<std::string> lowered = PowerDes::PowerDecryStr(Changed(hex, ::tolower), key);
  Require(lowered && *lowered == *plain, "lower-case digits read like upper-case");

  // Enciphering may fail, and that is accepted; the round trip is checked only when it succeeds.
  // Plain texts are compared, not cipher texts.
  orvik::Result<std::string> again = PowerDes::PowerEncryStr(*plain, key);
  if (again) {
    const orvik::Result<std::string> back = PowerDes::PowerDecryStr(*again, key);
    Require(back && *back == *plain, "enciphering the plain text gives it back");
  }
  return 0;
}
