#include "util/power_des.h"

// Single DES through OpenSSL's low-level DES_ecb_encrypt (deprecated in OpenSSL 3, still part
// of libcrypto). The EVP route would need the legacy provider, a separate module that a
// Windows installation has to ship and locate at run time; the low-level call works the same
// wherever libcrypto is linked.
#include <openssl/des.h>

#include <algorithm>
#include <cstring>

#include "platform/gbk.h"

namespace orvik {
namespace {

constexpr size_t kBlock = 8;

// The key's bytes as they are, NUL-extended or cut to 8; parity bits are ignored.
DES_key_schedule MakeKey(std::string_view akey) {
  DES_cblock key{};
  std::memcpy(key, akey.data(), std::min(akey.size(), kBlock));
  DES_key_schedule schedule;
  DES_set_key_unchecked(&key, &schedule);
  return schedule;
}

std::string RunBlocks(std::string_view data, std::string_view akey, int direction) {
  DES_key_schedule schedule = MakeKey(akey);
  std::string out;
  out.reserve(data.size());
  for (size_t at = 0; at + kBlock <= data.size(); at += kBlock) {
    DES_cblock in;
    DES_cblock result;
    std::memcpy(in, data.data() + at, kBlock);
    DES_ecb_encrypt(&in, &result, &schedule, direction);
    out.append(reinterpret_cast<const char*>(result), kBlock);
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Result<std::string> PowerDes::EncryStr(std::string_view aStr, std::string_view akey) {
  if (!aStr.empty() && aStr.back() == '\0') return Fail("最后一个字符为空");
  Result<std::string> bytes = Utf8ToGbk(aStr);
  if (!bytes) return Fail(bytes.error());
  bytes->resize((bytes->size() + kBlock - 1) / kBlock * kBlock, '\0');
  return RunBlocks(*bytes, akey, DES_ENCRYPT);
}

std::string PowerDes::DecryStr(std::string_view aStr, std::string_view akey) {
  std::string plain = RunBlocks(aStr, akey, DES_DECRYPT);
  plain.erase(plain.find_last_not_of('\0') + 1);
  return GbkToUtf8(plain);
}

Result<std::string> PowerDes::PowerEncryStr(std::string_view aStr, std::string_view akey) {
  Result<std::string> cipher = EncryStr(aStr, akey);
  if (!cipher) return cipher;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(cipher->size() * 2);
  for (unsigned char byte : *cipher) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

Result<std::string> PowerDes::PowerDecryStr(std::string_view aStr, std::string_view akey) {
  if (aStr.size() % 2 != 0) return Fail("十六进制文本长度为奇数");
  std::string bytes;
  bytes.reserve(aStr.size() / 2);
  for (size_t at = 0; at < aStr.size(); at += 2) {
    int high = HexDigit(aStr[at]);
    int low = HexDigit(aStr[at + 1]);
    if (high < 0 || low < 0) {
      size_t bad = high < 0 ? at : at + 1;
      return Fail("十六进制文本第" + std::to_string(bad + 1) + "个字符不是十六进制数字");
    }
    bytes += static_cast<char>(high << 4 | low);
  }
  return DecryStr(bytes, akey);
}

}  // namespace orvik
