/*
 * Calls UseStartingConsole first, then returns RunAgent's result as exit status.
 */
#include "app/startup.h"
#include "platform/program_text.h"

int main(int argc, char** argv) {
  orvik::UseStartingConsole();
  return orvik::RunAgent("orvik", orvik::CommandLineArguments(argc, argv));
}
