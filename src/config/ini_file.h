#pragma once
// The small INI reader for the point-of-sale application's System.ini.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/result.h"

namespace orvik {

// Section and key names are matched exactly. A value loses the blanks around it; "#" or ";"
// anywhere in it starts a comment, dropped with the blanks before it; one pair of single or
// double quotes around the whole value is removed. Bytes are kept as they stand (no code-page
// conversion). Lines that are neither blank, comment, "[section]" nor "key=value" make the
// file unreadable.
class IniFile {
 public:
  static Result<IniFile> Load(const std::filesystem::path& path);
  static Result<IniFile> Parse(std::string_view text);

  // Empty text for a missing section or key.
  std::string Get(std::string_view section, std::string_view key) const;

 private:
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> sections_;
};

}  // namespace orvik
