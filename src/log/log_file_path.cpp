#include "log/log_file_path.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "log/logger.h"

namespace orvik {

std::string LogFileFullPathFor(std::chrono::system_clock::time_point when) {
  const std::tm local = fmt::localtime(std::chrono::system_clock::to_time_t(when));
  return fmt::format("{}{}{:%Y%m%d}.{}", LogSavePath, LogSaveName, local, LogFileExt);
}

std::string GetLogFileFullPath() { return LogFileFullPathFor(std::chrono::system_clock::now()); }

}  // namespace orvik
