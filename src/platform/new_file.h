#pragma once
// A file made new for writing: nothing that already holds the name, a file or a link, is ever
// written through. The C++ library's own way (std::ios::noreplace) fails on mingw even for a
// name no file has.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace orvik {

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileClose>;

// Creates `path` and opens it for binary writing; fails (file_exists) when the name is taken.
FileHandle CreateNewFile(const std::filesystem::path& path, std::error_code& ec);

}  // namespace orvik
