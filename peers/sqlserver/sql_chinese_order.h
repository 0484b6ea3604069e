#pragma once
// Where Chinese_PRC_CI_AS puts a character: Chinese characters in the order of code page 936,
// which lists the common ones (GB2312) by pinyin (阿 爸 中), after every letter and digit; the
// rarer ones follow in Unicode order; every other character keeps its code point's place.
#include <cstdint>

namespace emu {

// A sort key for a character already folded to one case.
uint64_t ChineseSortWeight(uint32_t codePoint);

}  // namespace emu
