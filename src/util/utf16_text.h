#pragma once
// UTF-8 (our texts) to UTF-16 (the ODBC wide calls, the TDS wire) and back.
#include <string>
#include <string_view>

namespace orvik {

// Malformed input bytes become U+FFFD rather than failing: a damaged text must not stop a sync.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Decodes the code point that starts at text[i] and advances i past it (one byte on malformed
// input, which yields U+FFFD).
char32_t NextUtf8CodePoint(std::string_view text, size_t& i);

}  // namespace orvik
