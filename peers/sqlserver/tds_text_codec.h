#pragma once
// Text on the wire: UTF-16LE for the N types, the collation's code page for the others.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace emu {

std::string Utf8ToUtf16Le(std::string_view utf8);
std::string Utf16LeToUtf8(std::string_view utf16le);

// The five collation bytes of TYPE_INFO and ENVCHANGE (LCID, flags, version, sort id).
using TdsCollation = std::array<uint8_t, 5>;

// Chinese_PRC_CI_AS: what the shop databases use (code page 936).
inline constexpr TdsCollation kServerCollation{0x04, 0x08, 0xD0, 0x00, 0x00};

// The iconv name of the code page that single-byte text under this collation uses.
const char* CodePageOf(const TdsCollation& collation);

// Conversions between UTF-8 and a code page. Characters the code page lacks become '?',
// as SQL Server stores them; undecodable bytes become U+FFFD.
std::string Utf8ToCodePage(std::string_view utf8, const char* codePage);
std::string CodePageToUtf8(std::string_view bytes, const char* codePage);

}  // namespace emu
