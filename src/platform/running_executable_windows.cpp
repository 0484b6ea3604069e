/*
 * Asks Windows for the path of the process's own image and hands the replacement to
 * ReplaceByMovingAside.
 */
#include "platform/running_executable.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/executable_aside.h"

namespace orvik {
namespace fs = std::filesystem;

fs::path RunningExecutablePath(std::error_code& ec) {
  std::vector<wchar_t> buffer(32768);
  const DWORD size = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A path too long for the buffer is cut and reported with the buffer's size, so only a smaller,
  // non-zero size means a whole path.
  if (size == 0 || size >= buffer.size()) {
    ec = std::error_code(static_cast<int>(GetLastError()), std::system_category());
    return {};
  }
  return fs::path(std::wstring(buffer.data(), size));
}

std::error_code ReplaceRunningExecutable(const fs::path& executable, const fs::path& newFile) {
  return ReplaceByMovingAside(executable, newFile);
}

}  // namespace orvik
