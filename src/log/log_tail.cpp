#include "log/log_tail.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string_view>
#include <system_error>

#include "log/logger.h"

namespace orvik {
namespace {

constexpr int64_t kBlockSize = 8192;

std::vector<std::string> SplitAtLineBreaks(std::string_view bytes) {
  std::vector<std::string> pieces;
  for (;;) {
    const auto lineBreak = bytes.find('\n');
    pieces.emplace_back(bytes.substr(0, lineBreak));
    if (lineBreak == std::string_view::npos) return pieces;
    bytes.remove_prefix(lineBreak + 1);
  }
}

void TrimNuls(std::string& piece) {
  piece.erase(piece.find_last_not_of('\0') + 1);
  piece.erase(0, std::min(piece.find_first_not_of('\0'), piece.size()));
}

bool IsBlankPiece(std::string_view piece) { return piece.find_first_not_of('\0') == std::string_view::npos; }

}  // namespace

std::string GetLastLines(const std::filesystem::path& file, int64_t lines) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) {
    StdLog("open " + file.string() + ": " + std::generic_category().message(errno));
    return {};
  }
  // Taken once: what the logger appends meanwhile is not read.
  const int64_t size = in.tellg();
  if (size < 0) {
    StdLog("Read file error:" + file.string() + ": cannot take its size");
    return {};
  }
  const int64_t tail = size % kBlockSize;
  int64_t count = 0;
  std::vector<LogBlock> blocks;
  for (int64_t i = 0; i <= size / kBlockSize; ++i) {
    std::string buffer(kBlockSize, '\0');
    const int64_t position = size - tail - kBlockSize * i;
    in.clear();
    in.seekg(position);
    in.read(buffer.data(), std::min(kBlockSize, size - position));
    const auto got = in.gcount();
    if (in.bad()) {
      StdLog("Read file error:" + std::generic_category().message(errno));
      return {};
    }
    if (got == 0) {
      if (count > lines) break;
      continue;
    }
    auto pieces = SplitAtLineBreaks(std::string_view(buffer.data(), got));
    if (pieces.size() == 1 && IsBlankPiece(pieces.front())) continue;
    const auto wanted = std::max<int64_t>(lines - count, 0);
    if (count + static_cast<int64_t>(pieces.size()) > lines) {
      pieces.erase(pieces.begin(), pieces.end() - wanted);
    }
    for (auto& piece : pieces) {
      piece += '\n';
      TrimNuls(piece);
    }
    if (!pieces.empty()) pieces.back().pop_back();
    count += static_cast<int64_t>(pieces.size());
    blocks.push_back(std::move(pieces));
    if (count >= lines) break;
  }
  ReverseByteArray(blocks);
  return ByteArrayToString(blocks);
}

std::string GetLastLines(int64_t lines) { return GetLastLines(GetLogFileFullPath(), lines); }

void ReverseByteArray(std::vector<LogBlock>& blocks) { std::reverse(blocks.begin(), blocks.end()); }

std::string ByteArrayToString(const std::vector<LogBlock>& blocks) {
  std::string text;
  for (const auto& block : blocks) {
    for (const auto& piece : block) text += piece;
  }
  return text;
}

}  // namespace orvik
