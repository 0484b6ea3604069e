/*
 * Creates, examines and moves folders. mkDir and InitFileServer place their path below the working
 * directory, while Exists and MoveDir use it as given. Examine turns a status query into the
 * answers there, missing or failed, and its callers choose their next step by these.
 */
#include "util/folders.h"

#include <filesystem>
#include <system_error>

#include "log/logger.h"

namespace orvik {
namespace fs = std::filesystem;
namespace {

fs::path Utf8Path(std::string_view text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string PathText(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string Describe(const fs::path& path, const std::error_code& ec) { return PathText(path) + ": " + ec.message(); }

// Resolves a path against the working directory and refuses one that leads out of it. "/file/a"
// and "./file/a" both end up as file/a below it, while "a/../../b" normalises to "../b" and is
// refused. The path need not exist, as the test is made on its text.
Result<fs::path> UnderWorkingDirectory(std::string_view path) {
  std::string_view relative = path;
  if (relative.starts_with("./")) {
    relative.remove_prefix(2);
  } else if (relative.starts_with("/")) {
    relative.remove_prefix(1);
  }
  fs::path normal = Utf8Path(relative).lexically_normal();
  // Normalising has moved any ".." that climbs out to the front, so the first component is enough
  // to look at. A root that is still there, as in "//file" after one slash is taken off, would
  // make the join below discard base.
  if (normal.has_root_name() || normal.has_root_directory() || (!normal.empty() && *normal.begin() == "..")) {
    return Fail("路径不在工作目录内: " + std::string(path));
  }
  std::error_code ec;
  fs::path base = fs::current_path(ec);
  if (ec) return Fail("无法取得工作目录: " + ec.message());
  return base / normal;
}

// What examining a path found: it exists, it does not, or the examination failed.
struct Examination {
  bool exists = false;
  // Set for a missing path as well, so test Missing() before treating this as a failure.
  std::error_code error;
  fs::file_type type = fs::file_type::none;

  bool Missing() const { return type == fs::file_type::not_found; }
  bool PermissionDenied() const { return error == std::errc::permission_denied; }
};

Examination Examine(const fs::path& path) {
  Examination seen;
  fs::file_status status = fs::status(path, seen.error);
  seen.type = status.type();
  // A missing path may be reported by its type alone, with the error left clear; filling it in
  // gives Describe a text to show.
  if (seen.Missing() && !seen.error) seen.error = std::make_error_code(std::errc::no_such_file_or_directory);
  seen.exists = !seen.error && !seen.Missing();
  return seen;
}

}  // namespace

Result<void> mkDir(std::string_view path) {
  Result<fs::path> full = UnderWorkingDirectory(path);
  if (!full) {
    Logger.Error("无法创建下载缓存目录", {{"错误", full.error().message}, {"路径", std::string(path)}});
    return Fail(full.error());
  }
  std::error_code ec;
  // A folder that is already there is no error, so mkDir can be called again for the same path.
  fs::create_directories(*full, ec);
  if (ec) {
    Logger.Error("无法创建下载缓存目录", {{"错误", ec.message()}, {"路径", PathText(*full)}});
    return Fail(Describe(*full, ec));
  }
  return {};
}

// Also false when the path cannot be examined, for example for lack of permission.
bool Exists(std::string_view path) { return Examine(Utf8Path(path)).exists; }

Result<void> InitFileServer(std::string_view path) {
  Result<fs::path> full = UnderWorkingDirectory(path);
  if (!full) return Fail(full.error());
  Examination seen = Examine(*full);
  // Has to come before the error tests, since a missing path carries an error too. mkDir gets the
  // original text because it resolves the path itself.
  if (seen.Missing()) return mkDir(path);
  if (seen.PermissionDenied()) {
    Logger.Error("创建下载目录错误", {{"错误", seen.error.message()}});
    return Fail(Describe(*full, seen.error));
  }
  if (seen.error) return Fail(Describe(*full, seen.error));
  if (seen.type != fs::file_type::directory) return Fail(PathText(*full) + ": 不是文件夹");
  return {};
}

Result<void> MoveDir(std::string_view srcDir, std::string_view tmpDir) {
  fs::path src = Utf8Path(srcDir);
  fs::path tmp = Utf8Path(tmpDir);
  Examination seen = Examine(src);
  if (seen.PermissionDenied()) Logger.Error("移动文件操作: 没有文件操作权限", {{"错误", seen.error.message()}});
  // Returns before tmp is cleared, so with nothing to move, what an earlier move left there
  // survives.
  if (seen.Missing()) return Fail(Error::NotFound(Describe(src, seen.error)));

  std::error_code ignored;
  // Cleared because a folder cannot be renamed onto one that still has content. The error can be
  // dropped: if content remains, the rename fails and is reported.
  fs::remove_all(tmp, ignored);
  std::error_code renameError;
  fs::rename(src, tmp, renameError);
  if (renameError) {
    Logger.Error("文件夹更名错误", {{"错误", renameError.message()}});
    return Fail(Describe(src, renameError));
  }
  if (seen.error) return Fail(Describe(src, seen.error));
  return {};
}

}  // namespace orvik
