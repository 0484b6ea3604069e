#include <chrono>
#include <filesystem>
#include <system_error>

#include "log/log_file_path.h"
#include "log/logger.h"

namespace orvik {

void ClearLogsBeforeDay() {
  namespace fs = std::filesystem;
  constexpr auto kKeep = std::chrono::hours(72);
  const auto now = fs::file_time_type::clock::now();
  std::error_code ec;
  for (fs::directory_iterator it(LogSavePath, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    if (it->is_directory(entryError)) continue;
    const auto modified = it->last_write_time(entryError);
    if (!entryError && now - modified > kKeep) fs::remove(it->path(), entryError);
  }
}

}  // namespace orvik
