#include "log/logger.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "log/log_file_path.h"
#include "log/log_line.h"
#include "log/log_output.h"
#include "platform/stack_trace.h"

namespace orvik {

ProcessLogger Logger;

namespace {

// Never destroyed: threads may still log while static destructors run.
LogOutput& Output() {
  static LogOutput* output = new LogOutput();
  return *output;
}

[[noreturn]] void ExitWithInitError(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
  std::exit(1);
}

}  // namespace

void ProcessLogger::Info(std::string_view msg, const LogFields& fields, std::source_location where) {
  Output().Write(FormatLogEntry("info", msg, fields, where, ""));
}

void ProcessLogger::Warn(std::string_view msg, const LogFields& fields, std::source_location where) {
  Output().Write(FormatLogEntry("warn", msg, fields, where, ""));
}

// The trace starts at the caller: the frame these functions return into.
void ProcessLogger::Error(std::string_view msg, const LogFields& fields, std::source_location where) {
  Output().Write(FormatLogEntry("error", msg, fields, where, CaptureStackTrace(ORVIK_RETURN_ADDRESS())));
}

void ProcessLogger::Fatal(std::string_view msg, const LogFields& fields, std::source_location where) {
  Output().WriteAndExit(FormatLogEntry("fatal", msg, fields, where, CaptureStackTrace(ORVIK_RETURN_ADDRESS())));
}

void InitLogger(bool isDebug) {
  const std::filesystem::path path = GetLogFileFullPath();
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec == std::errc::permission_denied) {
    ExitWithInitError("Permission :" + path.string() + ": " + ec.message());
  }
  if (!std::filesystem::exists(status)) {
    std::filesystem::create_directories(LogSavePath, ec);
    if (ec) ExitWithInitError("init logger error: " + std::string(LogSavePath) + ": " + ec.message());
  }
  if (isDebug) {
    Output().UseStandardOutput();
    return;
  }
  if (auto opened = Output().UseDailyFile(); !opened) {
    ExitWithInitError("init logger error: " + opened.error().message);
  }
}

}  // namespace orvik
