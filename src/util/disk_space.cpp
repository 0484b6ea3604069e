#include "util/disk_space.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>

namespace orvik {

Result<int64_t> FreeSpace(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::space_info space = std::filesystem::space(folder, ec);
  if (ec) return Fail("无法读取磁盘剩余空间：" + ec.message());
  return static_cast<int64_t>(std::min<std::uintmax_t>(space.available, INT64_MAX));
}

Result<void> CheckFreeSpace(const std::filesystem::path& folder, int64_t more, int64_t floor) {
  auto free = FreeSpace(folder);
  if (!free) return Fail(free.error());
  const int64_t available = *free;
  if (more > available || available - more < floor) {
    return Fail("磁盘剩余空间不足：剩余 " + std::to_string(available) + " 字节，写入 " + std::to_string(more) +
                " 字节后须至少保留 " + std::to_string(floor) + " 字节");
  }
  return {};
}

}  // namespace orvik
