#include "log/log_file_path.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "log/logger.h"
#include "platform/local_clock.h"

namespace orvik {

std::string LogFileFullPathFor(std::chrono::system_clock::time_point when) {
  const LocalClock local = LocalClockAt(std::chrono::floor<std::chrono::seconds>(when));
  return fmt::format("{}{}{:%Y%m%d}.{}", LogSavePath, LogSaveName, local.fields, LogFileExt);
}

std::string GetLogFileFullPath() { return LogFileFullPathFor(std::chrono::system_clock::now()); }

}  // namespace orvik
