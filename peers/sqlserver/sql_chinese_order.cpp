#include "sql_chinese_order.h"

#include <iconv.h>

#include <array>
#include <vector>

namespace emu {

namespace {

constexpr uint32_t kFirstHanzi = 0x3400;  // CJK Extension A, then the unified ideographs
constexpr uint32_t kLastHanzi = 0x9FFF;
// GB2312's characters in code page 936: rows 0xB0 to 0xF7 of 94 cells each.
constexpr unsigned kGbFirstRow = 0xB0, kGbLastRow = 0xF7, kGbFirstCell = 0xA1, kGbCells = 94;
constexpr uint16_t kNotInGb2312 = 0xFFFF;

// Each Chinese character's place in GB2312, found once through iconv.
std::vector<uint16_t> BuildGbRanks() {
  std::vector<uint16_t> ranks(kLastHanzi - kFirstHanzi + 1, kNotInGb2312);
  iconv_t cd = iconv_open("CP936", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return ranks;
  for (uint32_t cp = kFirstHanzi; cp <= kLastHanzi; ++cp) {
    std::array<char, 3> utf8 = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                                static_cast<char>(0x80 | (cp & 0x3F))};
    std::array<unsigned char, 4> out{};
    char* in = utf8.data();
    size_t inLeft = utf8.size();
    char* dst = reinterpret_cast<char*>(out.data());
    size_t dstLeft = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &inLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || out.size() - dstLeft != 2) continue;
    if (out[0] < kGbFirstRow || out[0] > kGbLastRow || out[1] < kGbFirstCell || out[1] >= kGbFirstCell + kGbCells)
      continue;
    ranks[cp - kFirstHanzi] = static_cast<uint16_t>((out[0] - kGbFirstRow) * kGbCells + (out[1] - kGbFirstCell));
  }
  iconv_close(cd);
  return ranks;
}

}  // namespace

uint64_t ChineseSortWeight(uint32_t codePoint) {
  if (codePoint < kFirstHanzi || codePoint > kLastHanzi) return static_cast<uint64_t>(codePoint) << 16;
  static const std::vector<uint16_t> ranks = BuildGbRanks();
  uint16_t rank = ranks[codePoint - kFirstHanzi];
  // Within the place of the first Chinese character: GB2312's first, the rest after them.
  uint64_t within = rank != kNotInGb2312 ? rank : 0x2000 + (codePoint - kFirstHanzi);
  return (static_cast<uint64_t>(kFirstHanzi) << 16) + within;
}

}  // namespace emu
