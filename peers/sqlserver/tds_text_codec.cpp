/*
 * Converts text between the UTF-8 used inside the server and the encodings on the wire. UTF-16LE
 * goes through the shared UTF-16 helpers plus byte packing, while code pages go through iconv with
 * handles cached per thread. CodePageOf turns collation bytes into the iconv name that the code
 * page functions take. Bad input is replaced, not reported; an exception arises when iconv does
 * not know the code page.
 */
#include "tds_text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include "util/utf16_text.h"

namespace emu {

namespace {

// Owns one iconv descriptor; copying is disabled because two owners would close it twice.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {
    if (handle_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("no code page ") + from + "/" + to);
  }
  ~IconvHandle() { iconv_close(handle_); }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

// iconv handles are not shareable between threads; each connection thread keeps its own.
iconv_t CachedIconv(const char* to, const char* from) {
  thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<IconvHandle>> cache;
  auto& slot = cache[{to, from}];
  if (!slot) slot = std::make_unique<IconvHandle>(to, from);
  // The all-null call returns the descriptor to its initial state, so a conversion that stopped
  // midway cannot affect the next one.
  iconv(slot->get(), nullptr, nullptr, nullptr, nullptr);
  return slot->get();
}

// Runs iconv over the input; on an unconvertible sequence calls `onBad(in, inLeft, out)`.
template <typename OnBad>
std::string Convert(std::string_view input, const char* to, const char* from, OnBad onBad) {
  iconv_t cd = CachedIconv(to, from);
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  while (inLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    // E2BIG only means the buffer filled up: its bytes are already appended and the next round
    // goes on from the advanced input pointer. On other errors onBad must consume input, or the
    // loop would not end.
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) onBad(in, inLeft, out);
  }
  return out;
}

}  // namespace

std::string Utf8ToUtf16Le(std::string_view utf8) {
  const std::u16string units = orvik::Utf8ToUtf16(utf8);
  std::string out;
  out.reserve(units.size() * 2);
  for (char16_t unit : units) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

std::string Utf16LeToUtf8(std::string_view utf16le) {
  // The halving drops an odd trailing byte.
  std::u16string units(utf16le.size() / 2, u'\0');
  for (size_t k = 0; k < units.size(); ++k) {
    // The casts to uint8_t prevent sign extension of bytes from 0x80 up; 2D 4E becomes 0x4E2D.
    units[k] = static_cast<char16_t>(static_cast<uint8_t>(utf16le[2 * k]) | (static_cast<uint8_t>(utf16le[2 * k + 1]) << 8));
  }
  return orvik::Utf16ToUtf8(units);
}

const char* CodePageOf(const TdsCollation& collation) {
  if (collation[3] & 0x04) return "UTF-8";  // a _UTF8 collation
  // The LCID takes 20 bits, low byte first, and the mask removes the flag bits sharing the third
  // byte. For kServerCollation, 04 08 D0 gives 0x0804 and so CP936.
  uint32_t lcid = collation[0] | (collation[1] << 8) | ((collation[2] & 0x0F) << 16);
  switch (lcid & 0xFFFF) {
    case 0x0804:
    case 0x1004:
      return "CP936";
    case 0x0404:
    case 0x0C04:
    case 0x1404:
      return "CP950";
    case 0x0411:
      return "CP932";
    case 0x0412:
      return "CP949";
    default:
      return "CP1252";
  }
}

std::string Utf8ToCodePage(std::string_view utf8, const char* codePage) {
  if (std::string_view(codePage) == "UTF-8") return std::string(utf8);
  return Convert(utf8, codePage, "UTF-8", [&](char*& in, size_t& inLeft, std::string& out) {
    // The input pointer still points into utf8, so its offset locates the bad character. Skipping
    // the whole code point yields one '?' per character instead of one per byte.
    size_t i = static_cast<size_t>(in - utf8.data());
    orvik::NextUtf8CodePoint(utf8, i);
    size_t skipped = i - static_cast<size_t>(in - utf8.data());
    in += skipped;
    inLeft -= skipped;
    out += '?';
  });
}

std::string CodePageToUtf8(std::string_view bytes, const char* codePage) {
  if (std::string_view(codePage) == "UTF-8") {
    return Utf16LeToUtf8(Utf8ToUtf16Le(bytes));  // replaces malformed sequences
  }
  return Convert(bytes, "UTF-8", codePage, [](char*& in, size_t& inLeft, std::string& out) {
    // Skips a single byte, so decoding resumes at the very next one.
    ++in;
    --inLeft;
    out += "\uFFFD";
  });
}

}  // namespace emu
