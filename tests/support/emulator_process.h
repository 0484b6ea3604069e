#pragma once
// The SQL Server emulator as a real process for tests: a scratch database file, an optional
// init script, a free port on loopback, and a statement trace to read back.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_folder.h"

namespace orvik::test {

class EmulatorProcess {
 public:
  struct Options {
    std::string user = "sa";
    std::string password = "Orvik#2024";
    std::string database = "ShopDB";
    std::string initSql;  // T-SQL run once on the fresh database
  };

  EmulatorProcess() : EmulatorProcess(Options{}) {}
  explicit EmulatorProcess(Options options);
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;

  int port() const { return port_; }
  const Options& options() const { return options_; }
  // An ODBC connection string for the FreeTDS driver.
  std::string ConnectionString() const;
  // The statement trace so far, one JSON text per line.
  std::vector<std::string> TraceLines() const;
  bool Running() { return process_->Running(); }
  pid_t Pid() const { return process_->Pid(); }
  std::string Stderr() const { return process_->Stderr(); }

 private:
  Options options_;
  ScratchFolder dir_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

// The emulator binary: $ORVIK_SQLSERVER_EMU, else the one this build made.
std::filesystem::path EmulatorBinary();

}  // namespace orvik::test
