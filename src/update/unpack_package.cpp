#include "update/unpack_package.h"

#include <string>
#include <vector>

#include "update/fresh_folder.h"
#include "update/path_text.h"

namespace orvik {
namespace fs = std::filesystem;
namespace {

Result<void> MoveContent(const fs::path& from, const fs::path& into) {
  std::error_code ec;
  std::vector<fs::path> unpacked;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) unpacked.push_back(it->path());
  if (ec) return Fail("无法读取解压目录：" + ec.message());
  for (const fs::path& source : unpacked) {
    const fs::path target = into / source.filename();
    fs::remove_all(target, ec);
    if (ec) return Fail("无法替换 " + PathText(target) + "：" + ec.message());
    fs::rename(source, target, ec);
    if (ec) return Fail("无法移动 " + PathText(source) + "：" + ec.message());
  }
  return {};
}

}  // namespace

Result<int64_t> UnpackPackage(const fs::path& archive, const fs::path& packageFolder, const ArchiveLimits& limits) {
  fs::path folder = packageFolder.lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  auto fresh = FreshFolderBeside(folder, "unpacking");
  if (!fresh) return std::unexpected(fresh.error());
  auto entries = ExtractArchive(archive, *fresh, limits);
  Result<void> moved = entries ? MoveContent(*fresh, folder) : Result<void>();
  std::error_code ignored;
  fs::remove_all(*fresh, ignored);
  if (!entries) return entries;
  if (!moved) return std::unexpected(moved.error());
  return entries;
}

}  // namespace orvik
