#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "log/logger.h"

namespace orvik {

void StdLog(std::string_view msg) {
  static std::mutex mutex;
  const std::tm local = fmt::localtime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
  std::string line = fmt::format("{:%Y/%m/%d %H:%M:%S} {}", local, msg);
  if (!line.ends_with('\n')) line += '\n';
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace orvik
