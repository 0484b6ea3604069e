/*
 * Tests containment by walking both paths in step, leaving the equality of elements to the
 * platform's SamePathText.
 */
#include "platform/path_compare.h"

#include <algorithm>

namespace orvik {

bool IsWithinFolder(const std::filesystem::path& folder, const std::filesystem::path& path) {
  const auto [folderEnd, pathAt] =
      std::mismatch(folder.begin(), folder.end(), path.begin(), path.end(),
                    [](const auto& a, const auto& b) { return SamePathText(a.native(), b.native()); });
  // "/a/b" against "/a/bc" stops at "b", short of the folder's end; against "/a/b/c" the whole
  // folder matches.
  return folderEnd == folder.end();
}

}  // namespace orvik
