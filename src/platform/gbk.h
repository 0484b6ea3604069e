#pragma once
// GBK, the code page of the point-of-sale application, to and from our UTF-8 text.
#include <string>
#include <string_view>

#include "core/result.h"

namespace orvik {

// Fails for invalid UTF-8 and for characters GBK cannot represent.
Result<std::string> Utf8ToGbk(std::string_view text);

// Never fails: bytes that are not valid GBK come out as U+FFFD.
std::string GbkToUtf8(std::string_view bytes);

}  // namespace orvik
