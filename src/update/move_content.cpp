/*
 * Swaps new entries into a folder by renames, one at a time, parking each displaced entry in a
 * fresh folder beside the target that is removed at the end. The first failure stops the loop, and
 * entries swapped in before it stay.
 */
#include "update/move_content.h"

#include <system_error>
#include <vector>

#include "update/fresh_folder.h"
#include "update/path_text.h"

namespace orvik {
namespace fs = std::filesystem;
namespace {

Result<void> Replace(const fs::path& source, const fs::path& target, const fs::path& aside) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as an
  // entry to move aside.
  const bool replacing = fs::exists(fs::symlink_status(target, ec));
  const fs::path old = aside / target.filename();
  if (replacing) {
    fs::rename(target, old, ec);
    if (ec) return Fail("无法替换 " + PathText(target) + "：" + ec.message());
  }
  fs::rename(source, target, ec);
  if (!ec) return {};
  std::error_code restored;
  // Puts the old entry back, with an error code of its own so that ec still holds the cause for
  // the message.
  if (replacing) fs::rename(old, target, restored);
  return Fail("无法移动 " + PathText(source) + "：" + ec.message());
}

}  // namespace

Result<void> MoveContent(const fs::path& from, const fs::path& into) {
  std::error_code ec;
  std::vector<fs::path> unpacked;
  // Listed in full before the first move, since it is unspecified whether an iterator still shows
  // entries renamed away under it.
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) unpacked.push_back(it->path());
  if (ec) return Fail("无法读取解压目录：" + ec.message());
  auto aside = FreshFolderBeside(into, "replaced");
  if (!aside) return std::unexpected(aside.error());
  Result<void> moved;
  for (const fs::path& source : unpacked) {
    moved = Replace(source, into / source.filename(), *aside);
    if (!moved) break;
  }
  // A file still open in what was replaced keeps its part of this folder until a later run.
  std::error_code inUse;
  fs::remove_all(*aside, inUse);
  return moved;
}

}  // namespace orvik
