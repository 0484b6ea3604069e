/*
 * Computes a file's SHA-256 as lower-case hex and compares it with an expected text. CheckFileSum
 * relies on FileSha256Hex for the digest and treats an absent checksum as a failure, so a caller
 * that accepts packages without one has to test with IsSha256Text first.
 */
#include "update/file_checksum.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

#include "update/path_text.h"
#include "util/ascii_case.h"

namespace orvik {

namespace {

struct DigestCleanup {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

Result<std::string> FileSha256Hex(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail("无法读取 " + PathText(file));
  std::unique_ptr<EVP_MD_CTX, DigestCleanup> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return Fail("无法计算SHA-256");
  std::vector<char> block(1 << 16);
  // The last, short read sets the stream's fail state but still delivers bytes, so gcount decides
  // what is hashed. A file of 100000 bytes is taken as 65536 and then 34464.
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (in.gcount() > 0 && EVP_DigestUpdate(context.get(), block.data(), static_cast<size_t>(in.gcount())) != 1)
      return Fail("无法计算SHA-256");
  }
  // Reaching the end also stops the loop; only bad() tells a real read error from it.
  if (in.bad()) return Fail("读取 " + PathText(file) + " 出错");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &size) != 1) return Fail("无法计算SHA-256");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: the byte 0xA7 becomes "a7", and 32 bytes give 64 characters.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0f];
  }
  return hex;
}

Result<void> CheckFileSum(const std::filesystem::path& file, const std::string& expected) {
  if (expected.empty()) return Fail("更新没有提供校验码");
  auto actual = FileSha256Hex(file);
  if (!actual) return std::unexpected(actual.error());
  // The computed text is lower case, so the expected one is lowered to accept either case.
  if (*actual != AsciiLower(expected)) return Fail("校验码不符：应为 " + expected + "，实为 " + *actual);
  return {};
}

bool IsSha256Text(std::string_view text) {
  // The unsigned char parameter matters: isxdigit is undefined for negative values, which a plain
  // char may hold.
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

}  // namespace orvik
