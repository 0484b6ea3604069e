#include "app/file_tree_path.h"

#include <string>
#include <system_error>

#include "platform/path_compare.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;

// URLs carry UTF-8; on Windows a plain std::string path would be read in the ANSI code page.
fs::path PathFromUtf8(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

}  // namespace

std::optional<fs::path> FileTreePath(const fs::path& root, std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos) return std::nullopt;
  // Cleaned like a URL path before the links are resolved: weakly_canonical resolves links only
  // up to the first missing part and undoes a later ".." as text, so "missing/../link/x" would
  // keep a link to outside unresolved.
  const fs::path cleaned = (root / PathFromUtf8(relative).relative_path()).lexically_normal();
  std::error_code ec;
  fs::path target = fs::weakly_canonical(cleaned, ec);
  if (ec || !IsWithinFolder(root, target)) return std::nullopt;
  return target;
}

}  // namespace orvik
