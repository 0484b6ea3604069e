#pragma once
// The text a program meets outside its files: the command line it got and the console of
// whoever started it.
#include <string>
#include <vector>

namespace orvik {

// The arguments after the program's name, as UTF-8. Windows hands `argv` over in the ANSI code
// page, so there they are read again from the wide command line.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Lets the agent's messages on stdout and stderr reach the console it was started from. A
// windowless Windows program has none of its own: it attaches to its starter's console, if
// any, switched to UTF-8 so that Chinese texts show.
void UseStartingConsole();

}  // namespace orvik
