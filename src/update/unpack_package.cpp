/*
 * Extracts an archive into a fresh folder beside the package folder, moves the content over and
 * removes the fresh folder whether or not that worked.
 */
#include "update/unpack_package.h"

#include "update/fresh_folder.h"
#include "update/move_content.h"

namespace orvik {
namespace fs = std::filesystem;

Result<int64_t> UnpackPackage(const fs::path& archive, const fs::path& packageFolder, const ArchiveLimits& limits) {
  fs::path folder = packageFolder.lexically_normal();
  // A trailing slash leaves the filename empty. "file/3.2.0/kind/" becomes "file/3.2.0/kind", so
  // the fresh folder lands beside the package folder and not inside it.
  if (!folder.has_filename()) folder = folder.parent_path();
  auto fresh = FreshFolderBeside(folder, "unpacking");
  if (!fresh) return std::unexpected(fresh.error());
  auto entries = ExtractArchive(archive, *fresh, limits);
  // After a failed extraction nothing is moved; the error is returned once the fresh folder has
  // been cleared away.
  Result<void> moved = entries ? MoveContent(*fresh, folder) : Result<void>();
  std::error_code ignored;
  fs::remove_all(*fresh, ignored);
  if (!entries) return entries;
  if (!moved) return std::unexpected(moved.error());
  return entries;
}

}  // namespace orvik
