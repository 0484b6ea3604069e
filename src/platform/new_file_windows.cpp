#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "platform/new_file.h"

namespace orvik {

FileHandle CreateNewFile(const std::filesystem::path& path, std::error_code& ec) {
  // Shared as the C library's own files are, so that a reader may look at it meanwhile.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    ec = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
             ? std::make_error_code(std::errc::file_exists)
             : std::error_code(static_cast<int>(error), std::system_category());
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    ec = std::error_code(errno, std::generic_category());
    CloseHandle(handle);
    return nullptr;
  }
  FileHandle file(_fdopen(fd, "wb"));
  if (!file) {
    ec = std::error_code(errno, std::generic_category());
    _close(fd);  // closes the handle too
    return nullptr;
  }
  ec.clear();
  return file;
}

}  // namespace orvik
