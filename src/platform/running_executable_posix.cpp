/*
 * Finds the executable through the kernel's /proc/self/exe link and replaces it by a rename, which
 * needs both paths on one file system.
 */
#include "platform/running_executable.h"

namespace orvik {
namespace fs = std::filesystem;

fs::path RunningExecutablePath(std::error_code& ec) { return fs::read_symlink("/proc/self/exe", ec); }

std::error_code ReplaceRunningExecutable(const fs::path& executable, const fs::path& newFile) {
  std::error_code ec;
  fs::rename(newFile, executable, ec);
  return ec;
}

}  // namespace orvik
