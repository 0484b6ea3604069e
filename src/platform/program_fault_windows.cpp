/*
 * Routes unhandled structured exceptions and abort into the one report callback held in
 * installedReport.
 */
#include <windows.h>

#include <csignal>
#include <cstdio>

#include "platform/program_fault.h"

namespace orvik {
namespace {

ProgramFaultReport installedReport = nullptr;

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  char name[32];
  // An access violation, for example, is reported as "exception 0xC0000005".
  std::snprintf(name, sizeof name, "exception 0x%08lX", exception->ExceptionRecord->ExceptionCode);
  installedReport(name);
  return EXCEPTION_EXECUTE_HANDLER;
}

void OnAbort(int) { installedReport("abort"); }

}  // namespace

void OnProgramFault(ProgramFaultReport report) {
  // Stored before either handler is registered, since both call it without a null check.
  installedReport = report;
  SetUnhandledExceptionFilter(OnUnhandledException);
  std::signal(SIGABRT, OnAbort);
}

}  // namespace orvik
