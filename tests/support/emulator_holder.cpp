// Starts the SQL Server emulator the way a test does, says its process id and waits to be
// killed: the stand-in for a test that dies while its emulator runs.
#include <chrono>
#include <iostream>
#include <thread>

#include "support/emulator_process.h"

int main() {
  orvik::test::EmulatorProcess emulator;
  std::cout << "emulator pid " << emulator.Pid() << std::endl;
  // Not forever: a holder that is never killed must not outlive its test either.
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}
