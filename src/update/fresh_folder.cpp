/*
 * Makes a new folder beside a path by trying random names until one is free, at most 100 times.
 */
#include "update/fresh_folder.h"

#include <random>
#include <string>

#include "update/path_text.h"

namespace orvik {
namespace fs = std::filesystem;

Result<fs::path> FreshFolderBeside(const fs::path& path, std::string_view purpose) {
  std::random_device seed;
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path name = Utf8Path(".");
    name += path.filename();
    name += Utf8Path("." + std::string(purpose) + "-" + std::to_string(seed()));
    const fs::path fresh = path.parent_path() / name;
    // A directory that already has this name gives false with no error, so only that case goes
    // round again with a new number; a real error ends the loop.
    if (fs::create_directory(fresh, ec)) return fresh;
    if (ec) break;
  }
  return Fail("无法创建临时目录 " + PathText(path.parent_path()) + "：" + (ec ? ec.message() : "名称均已占用"));
}

}  // namespace orvik
