#include "platform/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace orvik {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle OpenConverter(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return IconvHandle(cd);
}

// Converts as far as it can: how many input bytes were taken, and the errno that stopped it
// (0 when everything was converted).
struct Progress {
  size_t consumed = 0;
  int error = 0;
};

Progress Convert(void* cd, std::string_view input, std::string& out) {
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t rc = iconv(static_cast<iconv_t>(cd), &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, outPtr);
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      return {input.size() - inLeft, errno};
    }
  }
  return {input.size(), 0};
}

}  // namespace

Result<std::string> Utf8ToGbk(std::string_view text) {
  IconvHandle cd = OpenConverter("GBK", "UTF-8");
  if (!cd) return Fail("无法打开GBK编码转换");
  std::string out;
  Progress progress = Convert(cd.get(), text, out);
  if (progress.error != 0) {
    return Fail("文本在第" + std::to_string(progress.consumed) + "字节处含有GBK无法表示的字符");
  }
  return out;
}

std::string GbkToUtf8(std::string_view bytes) {
  IconvHandle cd = OpenConverter("UTF-8", "GBK");
  if (!cd) return std::string(bytes);
  std::string out;
  while (!bytes.empty()) {
    Progress progress = Convert(cd.get(), bytes, out);
    if (progress.error == 0) break;
    // An invalid or cut-off sequence: show one replacement character and go on after its
    // first byte, so that the rest of the text still reads.
    out += kReplacement;
    bytes.remove_prefix(progress.consumed + 1);
    iconv(static_cast<iconv_t>(cd.get()), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace orvik
