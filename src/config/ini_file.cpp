/*
 * Reads an INI text in a single pass into a map of sections, each a map of keys to values. Load
 * fetches the bytes and hands them to Parse, which cuts off one line at a time and stops at the
 * first malformed one with its line number. Get then looks values up without changing anything.
 */
#include "config/ini_file.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace orvik {
namespace {

constexpr std::string_view kBlanks = " \t\r";

std::string_view Trim(std::string_view text) {
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::string_view CleanValue(std::string_view raw) {
  std::string_view value = Trim(raw);
  // The comment is cut before the quotes are looked at, so quotes do not protect "#" or ";". A raw
  // value of "sa" in quotes followed by " ; login" first shrinks to the quoted part, then to sa.
  size_t comment = value.find_first_of("#;");
  if (comment != std::string_view::npos) value = Trim(value.substr(0, comment));
  // The length check keeps a lone quote character from counting as both the opening and the
  // closing one.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

std::string LineError(size_t number, std::string_view fault) {
  return "第" + std::to_string(number) + "行" + std::string(fault);
}

}  // namespace

Result<IniFile> IniFile::Load(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    // Saved at once, because building the message may itself change errno.
    int cause = errno;
    return Fail(path.string() + ": " + std::generic_category().message(cause));
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return Fail(path.string() + ": 读取失败");
  return Parse(text.str());
}

Result<IniFile> IniFile::Parse(std::string_view text) {
  // A UTF-8 byte order mark would otherwise stick to the first line and hide a leading "[".
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  IniFile ini;
  // Keys ahead of any section header go under the empty name. The pointer stays valid while
  // sections are added, since map entries do not move.
  auto* section = &ini.sections_[""];
  size_t number = 0;
  while (!text.empty()) {
    ++number;
    size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      if (close == std::string_view::npos) return Fail(LineError(number, "的节名缺少\"]\""));
      // A section name that appears again continues the earlier section, and a repeated key takes
      // the later value.
      section = &ini.sections_[std::string(Trim(line.substr(1, close - 1)))];
      continue;
    }
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return Fail(LineError(number, "缺少\"=\""));
    std::string_view key = Trim(line.substr(0, equals));
    if (key.empty()) return Fail(LineError(number, "缺少键名"));
    (*section)[std::string(key)] = std::string(CleanValue(line.substr(equals + 1)));
  }
  return ini;
}

std::string IniFile::Get(std::string_view section, std::string_view key) const {
  auto s = sections_.find(section);
  if (s == sections_.end()) return {};
  auto k = s->second.find(key);
  return k == s->second.end() ? std::string() : k->second;
}

}  // namespace orvik
