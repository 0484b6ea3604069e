// The Windows unit tests' entry. Two more uses serve the tests as a child process:
// "--stay-running" waits (at most a minute), an executable image in use to replace;
// "--write-arguments FILE ..." writes the arguments after FILE, as the agent reads them, one a line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/program_text.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--stay-running") {
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
  }
  if (argc > 2 && std::string_view(argv[1]) == "--write-arguments") {
    const std::vector<std::string> arguments = orvik::CommandLineArguments(argc, argv);
    const std::u8string file(arguments[1].begin(), arguments[1].end());
    std::ofstream out(std::filesystem::path(file), std::ios::binary);
    for (size_t i = 2; i < arguments.size(); ++i) out << arguments[i] << '\n';
    return 0;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
