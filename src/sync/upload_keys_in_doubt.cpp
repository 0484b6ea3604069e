#include "sync/upload_keys_in_doubt.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <utility>

#include "util/replace_file.h"

namespace orvik {

namespace {

// A superseded upload run may still be at work beside the current one.
std::mutex& FileMutex() {
  static std::mutex mutex;
  return mutex;
}

using Line = std::pair<std::string, std::string>;  // table, key literal

// One line per key, ["table","key"], appended as the rows leave: a long upload writes each key
// once. A line cut short by a kill does not parse and is passed over.
std::vector<Line> ReadLines() {
  std::vector<Line> lines;
  std::ifstream in(kUploadKeysInDoubtFile, std::ios::binary);
  for (std::string text; std::getline(in, text);) {
    const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    if (line.is_array() && line.size() == 2 && line[0].is_string() && line[1].is_string())
      lines.emplace_back(line[0].get<std::string>(), line[1].get<std::string>());
  }
  return lines;
}

std::string LineText(const std::string& table, const std::string& key) {
  return nlohmann::json::array({table, key}).dump() + "\n";
}

// Whether the file ends inside a line, as a kill during an append leaves it.
bool EndsInsideALine() {
  std::ifstream in(kUploadKeysInDoubtFile, std::ios::binary | std::ios::ate);
  if (!in || in.tellg() <= 0) return false;
  in.seekg(-1, std::ios::end);
  return in.get() != '\n';
}

}  // namespace

std::vector<std::string> KeysInDoubt(const std::string& table) {
  std::lock_guard lock(FileMutex());
  std::vector<std::string> keys;
  std::set<std::string> seen;
  for (auto& [lineTable, key] : ReadLines())
    if (lineTable == table && seen.insert(key).second) keys.push_back(std::move(key));
  return keys;
}

Result<void> RememberKeysInDoubt(const std::string& table, const std::vector<std::string>& keys) {
  if (keys.empty()) return {};
  std::lock_guard lock(FileMutex());
  std::string text = EndsInsideALine() ? "\n" : "";
  for (const std::string& key : keys) text += LineText(table, key);
  std::ofstream out(kUploadKeysInDoubtFile, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (!out) return Fail(std::string("写入未确认上传记录出错: ") + kUploadKeysInDoubtFile);
  return {};
}

Result<void> ForgetKeysInDoubt(const std::string& table) {
  std::lock_guard lock(FileMutex());
  std::vector<Line> lines = ReadLines();
  const size_t before = lines.size();
  std::erase_if(lines, [&](const Line& line) { return line.first == table; });
  if (lines.size() == before) return {};
  if (lines.empty()) {
    std::error_code ec;
    std::filesystem::remove(kUploadKeysInDoubtFile, ec);
    if (ec) return Fail(std::string("写入未确认上传记录出错: ") + kUploadKeysInDoubtFile + ": " + ec.message());
    return {};
  }
  std::string text;
  for (const auto& [lineTable, key] : lines) text += LineText(lineTable, key);
  return ReplaceFile(kUploadKeysInDoubtFile, text);
}

}  // namespace orvik
