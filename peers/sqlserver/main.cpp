// orvik-sqlserver-emu: a SQL Server for tests and the demo, speaking TDS over SQLite.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator_options.h"
#include "engine.h"
#include "statement_trace.h"
#include "tds_server.h"

namespace {

constexpr const char* kDefaultDatabase = "master";

// Binary mode keeps the bytes as they are, "\r\n" included; RunInitScript trims the "\r" itself
// when it looks for GO lines. A file that cannot be opened ends in the catch block of main.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = emu::ParseEmulatorOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "%s\n%s", error.c_str(), emu::kUsage);
    return 2;
  }
  try {
    std::error_code ignored;
    // A missing file and one of zero bytes both count as fresh. This must be settled before
    // Engine::Open, which creates the file and writes the internal schema into it.
    bool fresh = !std::filesystem::exists(options->dbFile) || std::filesystem::file_size(options->dbFile, ignored) == 0;
    auto engine = emu::Engine::Open(options->dbFile, options->database.empty() ? kDefaultDatabase : options->database);
    if (fresh && !options->initFile.empty()) {
      if (auto failed = engine->RunInitScript(ReadFile(options->initFile))) {
        std::fprintf(stderr, "init script failed: Msg %d, Level %d, State %d, Line %d\n%s\n", failed->number,
                     failed->severity, failed->state, failed->line, failed->message.c_str());
        return 1;
      }
    }
    emu::StatementTrace trace(options->traceFile);
    emu::TdsServer server(*engine, *options, trace);
    int port = server.Listen(options->port);
    std::printf("listening on %d\n", port);
    // Stdout to a pipe is fully buffered, so without the flush a program waiting to read the port
    // from this line might not get it.
    std::fflush(stdout);
    server.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvik-sqlserver-emu: %s\n", e.what());
    return 1;
  }
}
