#include "tds_text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

namespace emu {

namespace {

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(std::string& out, uint32_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>(unit >> 8);
}

constexpr uint32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `i`, advancing it; malformed input yields U+FFFD.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  uint8_t lead = static_cast<uint8_t>(s[i]);
  int extra;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + extra >= s.size()) {
    ++i;
    return kReplacement;
  }
  uint32_t cp = lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    uint8_t c = static_cast<uint8_t>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += extra + 1;
  return cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000) ? kReplacement : cp;
}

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
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) onBad(in, inLeft, out);
  }
  return out;
}

}  // namespace

std::string Utf8ToUtf16Le(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = NextCodePoint(utf8, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      AppendUtf16(out, 0xD800 | (cp >> 10));
      AppendUtf16(out, 0xDC00 | (cp & 0x3FF));
    } else {
      AppendUtf16(out, cp);
    }
  }
  return out;
}

std::string Utf16LeToUtf8(std::string_view utf16le) {
  std::string out;
  out.reserve(utf16le.size());
  size_t units = utf16le.size() / 2;
  auto unit = [&](size_t k) {
    return static_cast<uint32_t>(static_cast<uint8_t>(utf16le[2 * k]) | (static_cast<uint8_t>(utf16le[2 * k + 1]) << 8));
  };
  for (size_t k = 0; k < units; ++k) {
    uint32_t u = unit(k);
    if (u >= 0xD800 && u < 0xDC00 && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) < 0xE000) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
      ++k;
    } else if (u >= 0xD800 && u < 0xE000) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

const char* CodePageOf(const TdsCollation& collation) {
  if (collation[3] & 0x04) return "UTF-8";  // a _UTF8 collation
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
    size_t i = static_cast<size_t>(in - utf8.data());
    NextCodePoint(utf8, i);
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
    ++in;
    --inLeft;
    AppendUtf8(out, kReplacement);
  });
}

}  // namespace emu
