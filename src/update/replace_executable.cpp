#include "update/replace_executable.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <vector>

#include "update/path_text.h"

namespace orvik {
namespace fs = std::filesystem;
namespace {

Result<fs::path> FindRunningExecutable() {
#ifdef _WIN32
  std::vector<wchar_t> buffer(32768);
  DWORD size = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (size == 0 || size >= buffer.size()) return Fail("无法取得程序文件路径");
  return fs::path(std::wstring(buffer.data(), size));
#else
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Fail("无法取得程序文件路径：" + ec.message());
  return path;
#endif
}

Result<void> Failed(const std::string& what, const fs::path& path, const std::error_code& ec) {
  return Fail(what + " " + PathText(path) + "：" + ec.message());
}

}  // namespace

Result<fs::path> RunningExecutable() {
  static const Result<fs::path> found = FindRunningExecutable();
  return found;
}

Result<void> ReplaceExecutable(const fs::path& executable, const fs::path& newFile) {
  std::error_code ec;
  fs::permissions(newFile, fs::perms(0775), fs::perm_options::replace, ec);
  if (ec) return Failed("无法设置权限", newFile, ec);
#ifdef _WIN32
  fs::path aside = executable;
  aside += L".old";
  fs::remove(aside, ec);
  fs::rename(executable, aside, ec);
  if (ec) return Failed("无法移开", executable, ec);
  fs::rename(newFile, executable, ec);
  if (ec) {
    std::error_code restored;
    fs::rename(aside, executable, restored);
    return Failed("无法替换", executable, ec);
  }
#else
  fs::rename(newFile, executable, ec);
  if (ec) return Failed("无法替换", executable, ec);
#endif
  return {};
}

}  // namespace orvik
