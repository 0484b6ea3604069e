/*
 * Replaces an executable by two renames, the old file to an aside name and the new one into the
 * freed place, and removes the aside files in a separate call. AsideName builds the names and
 * IsAsideName recognises them, so the two must change together.
 */
#include "platform/executable_aside.h"

#include <algorithm>
#include <string>

#include "platform/path_compare.h"

namespace orvik {
namespace fs = std::filesystem;
namespace {

constexpr int kMostAsideCopies = 100;

fs::path AsideName(const fs::path& executable, int copy) {
  fs::path aside = executable;
  aside += copy == 1 ? fs::path(".old") : fs::path(".old." + std::to_string(copy));
  return aside;
}

// Compared as native text: executable names may hold characters outside the code page.
bool IsAsideName(const fs::path& path, const fs::path& executable) {
  const fs::path::string_type name = path.filename().native();
  const fs::path::string_type old = AsideName(executable.filename(), 1).native();
  if (SamePathText(name, old)) return true;
  // At least a dot and one digit must follow: for "app.old" that is 9 characters, as in
  // "app.old.2". "app.old.bak" fails the digit test below.
  if (name.size() < old.size() + 2 || !SamePathText(NativePathText(name).substr(0, old.size()), old) ||
      name[old.size()] != '.')
    return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(old.size()) + 1, name.end(),
                     [](auto c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::error_code ReplaceByMovingAside(const fs::path& executable, const fs::path& newFile) {
  std::error_code ec;
  for (int copy = 1; copy <= kMostAsideCopies; ++copy) {
    const fs::path aside = AsideName(executable, copy);
    std::error_code inUse;
    fs::remove(aside, inUse);
    // A failed removal shows here as a name still taken. symlink_status does not follow links, so
    // a dangling link also counts.
    if (fs::exists(fs::symlink_status(aside, ec))) continue;
    fs::rename(executable, aside, ec);
    if (ec) return ec;
    fs::rename(newFile, executable, ec);
    if (ec) {
      // A separate code, so the caller gets the error of the failed rename and not the outcome of
      // the restore.
      std::error_code restored;
      fs::rename(aside, executable, restored);
    }
    return ec;
  }
  return std::make_error_code(std::errc::file_exists);
}

void RemoveMovedAsideCopies(const fs::path& executable) {
  std::error_code ec;
  for (fs::directory_iterator it(executable.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from `ec`, so a copy that cannot be deleted does not end the loop.
    std::error_code inUse;
    if (IsAsideName(it->path(), executable)) fs::remove(it->path(), inUse);
  }
}

}  // namespace orvik
