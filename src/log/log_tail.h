#pragma once
// Reading the end of a log file backwards in 8192-byte blocks, for the log page.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvik {

// The pieces of one block, split at line breaks, each with its line break given back.
using LogBlock = std::vector<std::string>;

// Roughly the last `lines` lines of `file`: a line crossing a block boundary counts twice and
// the empty piece after a final line break counts once. Empty text when the file cannot be read.
std::string GetLastLines(const std::filesystem::path& file, int64_t lines);

// Reverses the blocks in place, first with last, moving inwards.
void ReverseByteArray(std::vector<LogBlock>& blocks);

// All pieces of all blocks, in order, with nothing between them.
std::string ByteArrayToString(const std::vector<LogBlock>& blocks);

}  // namespace orvik
