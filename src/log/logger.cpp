#include "log/logger.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "log/entry_text.h"
#include "log/log_file_path.h"
#include "log/log_line.h"
#include "log/log_output.h"
#include "log/repeated_entries.h"
#include "platform/program_fault.h"
#include "platform/stack_trace.h"

namespace orvik {

ProcessLogger Logger;

namespace {

// Never destroyed: threads may still log while static destructors run.
LogOutput& Output() {
  static LogOutput* output = new LogOutput();
  return *output;
}

ErrorEntryObserver errorObserver = nullptr;

RepeatedEntries& Repeats() {
  static RepeatedEntries* repeats = new RepeatedEntries([](std::string_view entry) { Output().Write(entry); });
  return *repeats;
}

// The people who start the agent by hand see why it stopped without opening the log.
void WriteToConsole(std::string_view msg, const LogFields& fields) {
  std::string line = LogEntryText(msg);
  if (!fields.empty()) line += "\t" + LogFieldsText(fields);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// A crash is the one entry that carries the stack: it is a fault of the program to be fixed.
[[noreturn]] void ReportProgramFault(const char* fault) {
  const std::string msg = std::string("程序故障，进程结束：") + fault;
  WriteToConsole(msg, {});
  Output().WriteAndExit(FormatLogEntry("fatal", msg, {}, std::source_location::current(), CaptureStackTrace()));
}

[[noreturn]] void ExitWithInitError(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
  std::exit(1);
}

}  // namespace

void ProcessLogger::Info(std::string_view msg, const LogFields& fields, std::source_location where) {
  Repeats().Write("info", msg, fields, where);
}

void ProcessLogger::Warn(std::string_view msg, const LogFields& fields, std::source_location where) {
  Repeats().Write("warn", msg, fields, where);
}

// Errors are expected failures (a refused connection, a wrong password): no stack trace.
void ProcessLogger::Error(std::string_view msg, const LogFields& fields, std::source_location where) {
  Repeats().Write("error", msg, fields, where);
  if (errorObserver != nullptr) errorObserver(LogEntryText(msg), fields);
}

void OnErrorEntry(ErrorEntryObserver observer) { errorObserver = observer; }

void ProcessLogger::Fatal(std::string_view msg, const LogFields& fields, std::source_location where) {
  Repeats().WriteCounts();
  WriteToConsole(msg, fields);
  Output().WriteAndExit(FormatLogEntry("fatal", msg, fields, where, ""));
}

void InitLoggerForCheck() {
  OnProgramFault(ReportProgramFault);
  Repeats().Restart();
  Output().Discard();
}

void InitLogger(bool isDebug) {
  OnProgramFault(ReportProgramFault);
  Repeats().Restart();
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
