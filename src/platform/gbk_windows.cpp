#include "platform/gbk.h"

#include <windows.h>

namespace orvik {
namespace {

constexpr UINT kGbk = 936;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Empty when `bytes` hold a sequence invalid in `codePage` (or are empty).
std::wstring Widen(UINT codePage, std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (length > 0) MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8Of(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

// The GBK bytes of `wide`, or nothing when a character has no GBK form: best-fit look-alikes
// and the default character are both refused.
bool ToGbk(std::wstring_view wide, std::string& out) {
  const int size = static_cast<int>(wide.size());
  BOOL usedDefault = FALSE;
  const int length = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, nullptr,
                                         &usedDefault);
  if (length <= 0 || usedDefault) return false;
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide.data(), size, bytes.data(), length, nullptr, nullptr);
  out += bytes;
  return true;
}

// The bytes of the UTF-8 character at `at`: an ASCII byte alone, else a lead byte and the
// continuation bytes after it. A stray byte comes out alone, and then fails to convert.
size_t CharacterLength(std::string_view text, size_t at) {
  size_t end = at + 1;
  if (static_cast<unsigned char>(text[at]) < 0x80) return 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end - at;
}

}  // namespace

Result<std::string> Utf8ToGbk(std::string_view text) {
  std::string out;
  if (text.empty() || ToGbk(Widen(CP_UTF8, text), out)) return out;
  // Something failed: character by character, to name the byte where it did.
  out.clear();
  for (size_t at = 0; at < text.size();) {
    const size_t length = CharacterLength(text, at);
    const std::wstring wide = Widen(CP_UTF8, text.substr(at, length));
    if (wide.empty() || !ToGbk(wide, out)) {
      return Fail("文本在第" + std::to_string(at) + "字节处含有GBK无法表示的字符");
    }
    at += length;
  }
  return out;
}

std::string GbkToUtf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (const std::wstring wide = Widen(kGbk, bytes); !wide.empty()) return Utf8Of(wide);
  // An invalid or cut-off sequence: one replacement character for its first byte, and on.
  std::string out;
  for (size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const size_t length = lead < 0x80 || at + 1 == bytes.size() ? 1 : 2;
    if (const std::wstring wide = Widen(kGbk, bytes.substr(at, length)); !wide.empty()) {
      out += Utf8Of(wide);
      at += length;
    } else {
      out += kReplacement;
      ++at;
    }
  }
  return out;
}

}  // namespace orvik
