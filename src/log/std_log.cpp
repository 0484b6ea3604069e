#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "log/entry_text.h"
#include "log/logger.h"
#include "platform/local_clock.h"

namespace orvik {

void StdLog(std::string_view msg) {
  static std::mutex mutex;
  const LocalClock local = LocalClockAt(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  std::string line = fmt::format("{:%Y/%m/%d %H:%M:%S} {}\n", local.fields, LogEntryText(msg));
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace orvik
