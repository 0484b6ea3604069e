/*
 * Finds the running program's file and puts a new file in its place, leaving the swap itself to
 * the platform functions.
 */
#include "update/replace_executable.h"

#include "platform/executable_aside.h"
#include "platform/running_executable.h"
#include "update/path_text.h"

namespace orvik {
namespace fs = std::filesystem;
namespace {

Result<fs::path> FindRunningExecutable() {
  std::error_code ec;
  fs::path path = RunningExecutablePath(ec);
  if (ec) return Fail("无法取得程序文件路径：" + ec.message());
  return path;
}

Result<void> Failed(const std::string& what, const fs::path& path, const std::error_code& ec) {
  return Fail(what + " " + PathText(path) + "：" + ec.message());
}

}  // namespace

Result<fs::path> RunningExecutable() {
  // Initialised once, on the first call, even when several threads ask together; a failure is
  // remembered just as a path is.
  static const Result<fs::path> found = FindRunningExecutable();
  return found;
}

Result<void> ReplaceExecutable(const fs::path& executable, const fs::path& newFile) {
  std::error_code ec;
  // Done before the swap, so the file is already executable when it appears under the final name,
  // and a failure here leaves the old executable untouched.
  fs::permissions(newFile, fs::perms(0775), fs::perm_options::replace, ec);
  if (ec) return Failed("无法设置权限", newFile, ec);
  ec = ReplaceRunningExecutable(executable, newFile);
  if (ec) return Failed("无法替换", executable, ec);
  return {};
}

void RemoveReplacedExecutables() {
  // Without a known path there is nowhere to look for copies, so a failure is passed over.
  if (auto executable = RunningExecutable()) RemoveMovedAsideCopies(*executable);
}

}  // namespace orvik
