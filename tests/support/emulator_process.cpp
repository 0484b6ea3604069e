/*
 * Launches the emulator as a child process and learns its port from the first matching line it
 * prints. Its database, init script and trace all live in the object's scratch folder, which
 * outlives the process because it is declared before it.
 */
#include "support/emulator_process.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace orvik::test {

std::filesystem::path EmulatorBinary() {
  if (const char* path = std::getenv("ORVIK_SQLSERVER_EMU")) return path;
  return ORVIK_SQLSERVER_EMU_PATH;
}

EmulatorProcess::EmulatorProcess(Options options) : options_(std::move(options)) {
  // With port 0 the system picks a free port, so parallel tests do not collide.
  std::vector<std::string> args{"--port", "0", "--db", (dir_.path() / "shop.db").string(),
                                "--database", options_.database, "--trace", (dir_.path() / "trace.jsonl").string()};
  // An empty user leaves out the password argument too.
  if (!options_.user.empty()) {
    args.insert(args.end(), {"--user", options_.user, "--password", options_.password});
  }
  if (!options_.initSql.empty()) {
    std::ofstream(dir_.path() / "init.sql", std::ios::binary) << options_.initSql;
    args.insert(args.end(), {"--init", (dir_.path() / "init.sql").string()});
  }
  process_ = std::make_unique<ChildProcess>(EmulatorBinary(), args);
  auto line = process_->WaitForLine("listening on ");
  // WaitForLine gives nothing on a closed output or after its default 30 seconds; the child's
  // standard error then explains why.
  if (!line) throw std::runtime_error("the SQL Server emulator did not start: " + process_->Stderr());
  port_ = std::stoi(line->substr(std::string("listening on ").size()));
}

std::string EmulatorProcess::ConnectionString() const {
  return "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=" + std::to_string(port_) + ";UID=" + options_.user +
         ";PWD=" + options_.password + ";DATABASE=" + options_.database +
         ";TDS_Version=7.4;Encryption=off;ClientCharset=UTF-8";
}

std::vector<std::string> EmulatorProcess::TraceLines() const {
  std::vector<std::string> lines;
  std::ifstream in(dir_.path() / "trace.jsonl", std::ios::binary);
  // A trace file that does not exist yet gives an empty list.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace orvik::test
