#include <signal.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "platform/program_fault.h"

namespace orvik {
namespace {

constexpr std::array<std::pair<int, const char*>, 5> kFaults = {{
    {SIGSEGV, "SIGSEGV"},
    {SIGBUS, "SIGBUS"},
    {SIGFPE, "SIGFPE"},
    {SIGILL, "SIGILL"},
    {SIGABRT, "SIGABRT"},
}};

// AddressSanitizer reports faults with its own handler, which a handler of ours would replace.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerReportsFaults = true;
#else
constexpr bool kSanitizerReportsFaults = false;
#endif

ProgramFaultReport installedReport = nullptr;

void OnSignal(int signal) {
  // The report allocates and takes the log's lock: should the crash have left either in a bad
  // state, the alarm ends the process rather than leave it hanging.
  alarm(5);
  for (const auto& [number, name] : kFaults) {
    if (number == signal) installedReport(name);
  }
  installedReport("signal");
}

}  // namespace

void OnProgramFault(ProgramFaultReport report) {
  if (kSanitizerReportsFaults) return;
  installedReport = report;
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  // A fault inside the report itself ends the process the default way instead of looping.
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const auto& [number, name] : kFaults) sigaction(number, &action, nullptr);
}

}  // namespace orvik
