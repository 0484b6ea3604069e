/*
 * Rebuilds the arguments as UTF-8 from the wide command line and connects stdout and stderr to the
 * starter's console. The two functions share no state.
 */
#include "platform/program_text.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

namespace orvik {

std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  // Starts at 1 because element 0 is the program's name.
  for (int i = 1; i < count; ++i) {
    const int size = static_cast<int>(std::wcslen(wide[i]));
    // The first call only measures. As size leaves out the terminating NUL, so does length, and
    // the string gets no stray NUL at its end.
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], size, text.data(), length, nullptr, nullptr);
    arguments.push_back(std::move(text));
  }
  // CommandLineToArgvW returns one block for the array and its strings, so a single LocalFree
  // releases everything.
  LocalFree(wide);
  return arguments;
}

void UseStartingConsole() {
  // Output the starter redirected (to a file, for instance) stays where it was sent.
  const HANDLE inherited = GetStdHandle(STD_ERROR_HANDLE);
  if ((inherited == nullptr || inherited == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
  }
  SetConsoleOutputCP(CP_UTF8);
}

}  // namespace orvik
