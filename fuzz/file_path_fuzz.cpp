// Request paths below "/file/" (as the server hands them over, URL-decoded), resolved in a
// scratch file folder that holds symlinks leading out of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/file_tree_path.h"
#include "fuzz_check.h"

namespace fs = std::filesystem;
using orvik::fuzz::Require;

namespace {

struct Folders {
  fs::path root;     // canonical, the served folder
  fs::path outside;  // canonical, beside it
};

fs::path scratch;

void Write(const fs::path& file) { std::ofstream(file) << "x"; }

void RemoveScratch() {
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

// ./file with a package, and links to a folder and a file outside it.
Folders MakeFolders() {
  std::string pattern = (fs::temp_directory_path() / "orvik-file-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  const fs::path base = fs::canonical(pattern);
  scratch = base;
  std::atexit(RemoveScratch);
  const fs::path root = base / "file";
  const fs::path outside = base / "outside";
  fs::create_directories(root / "3.2.0" / "KELVO服务器");
  fs::create_directories(outside);
  Write(root / "3.2.0" / "KELVO服务器" / "update.inf");
  Write(outside / "secret.txt");
  fs::create_directory_symlink(outside, root / "out");
  fs::create_symlink(outside / "secret.txt", root / "3.2.0" / "secret.txt");
  return {root, outside};
}

bool Within(const fs::path& root, const fs::path& path) {
  const fs::path relative = path.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Folders folders = MakeFolders();
  const std::string_view relative(reinterpret_cast<const char*>(data), size);
  const auto target = orvik::FileTreePath(folders.root, relative);
  if (!target) return 0;
  Require(Within(folders.root, *target), "a resolved path stays in the file folder");
  std::error_code ec;
  const fs::path real = fs::canonical(*target, ec);
  if (!ec) Require(Within(folders.root, real) && !Within(folders.outside, real), "no link leads out of the file folder");
  return 0;
}
