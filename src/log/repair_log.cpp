#include "log/repair_log.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>

#include "log/entry_text.h"

namespace orvik {

namespace {

// Never destroyed: repair tasks may still write while static destructors run. A log that
// cannot be opened drops its entries; repairs report through their alerts as well.
spdlog::logger& RepairLogger() {
  static spdlog::logger* logger = [] {
    std::shared_ptr<spdlog::sinks::sink> sink;
    try {
      sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(RepairLogPath().string());
    } catch (const spdlog::spdlog_ex&) {
      sink = std::make_shared<spdlog::sinks::null_sink_mt>();
    }
    auto* made = new spdlog::logger("repair", std::move(sink));
    made->set_pattern("%L%m%d %H:%M:%S.%f %t] %v");
    made->flush_on(spdlog::level::err);
    return made;
  }();
  return *logger;
}

}  // namespace

std::filesystem::path RepairLogPath() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) folder = ".";
  return folder / "orvik-repair.log";
}

void RepairLogError(std::string_view text) { RepairLogger().error("{}", LogEntryText(text)); }

}  // namespace orvik
