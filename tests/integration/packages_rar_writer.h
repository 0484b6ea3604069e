#pragma once
// RAR 4 archives built in the test: stored (uncompressed) entries, which are a plain header and
// the bytes, so that names, links and damage can be chosen freely.
#include <filesystem>
#include <string>
#include <vector>

namespace orvik::test {

struct RarEntry {
  enum class Type { File, Folder, Link };
  std::string name;     // UTF-8, "/" between folders
  std::string content;  // a file's bytes, or a link's target
  Type type = Type::File;
  bool damaged = false;  // the header's checksum does not match it
};

std::string RarArchive(const std::vector<RarEntry>& entries);
void WriteRarArchive(const std::filesystem::path& file, const std::vector<RarEntry>& entries);

}  // namespace orvik::test
