#pragma once
// A peer program (the SQL Server emulator, the central server) run as a process that a test can
// kill outright and start again on the same port, over the same files, while the agent runs.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace orvik::test {

class RestartablePeer {
 public:
  explicit RestartablePeer(std::filesystem::path program) : program_(std::move(program)) {}

  // Starts the program with `args` and "--port": a free one the first time, the same one after.
  // Throws when it does not report that it listens.
  void Start(const std::vector<std::string>& args);
  // SIGKILL, as a crash or a pulled plug: no orderly end. Waits until the process is gone.
  void Kill();
  // SIGTERM, for an orderly end that leaves the peer's files complete.
  void Stop();

  int Port() const { return port_; }
  bool Running() { return process_ && process_->Running(); }

 private:
  std::filesystem::path program_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace orvik::test
