#pragma once
// The checksum of a downloaded agent executable: SHA-256 as hexadecimal text, the form the
// update service puts into an offer's checksum field (either case).
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace orvik {

// Lower-case hexadecimal SHA-256 of the file's content.
Result<std::string> FileSha256Hex(const std::filesystem::path& file);

// None when the file's checksum is `expected`; an error naming both otherwise, or when
// `expected` is empty.
Result<void> CheckFileSum(const std::filesystem::path& file, const std::string& expected);

// Whether `text` has the form of such a checksum: 64 hexadecimal digits, either case.
bool IsSha256Text(std::string_view text);

}  // namespace orvik
