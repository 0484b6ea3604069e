#pragma once
// The agent's command line: one boolean option, -debug.
#include <string>
#include <vector>

#include "core/result.h"

namespace orvik {

struct CommandLine {
  bool debug = false;
};

// The usage text printed for -h and for a bad command line.
std::string UsageText(const std::string& program);

// Parses the arguments after the program name. -h/-help and anything unknown are errors;
// the caller prints the error, the usage text and exits with status 2.
Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

}  // namespace orvik
