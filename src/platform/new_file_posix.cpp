#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/new_file.h"

namespace orvik {

FileHandle CreateNewFile(const std::filesystem::path& path, std::error_code& ec) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    ec = std::error_code(errno, std::generic_category());
    return nullptr;
  }
  FileHandle file(fdopen(fd, "wb"));
  if (!file) {
    ec = std::error_code(errno, std::generic_category());
    close(fd);
    return nullptr;
  }
  ec.clear();
  return file;
}

}  // namespace orvik
