#pragma once
// The listening socket on loopback: one thread per accepted connection.
#include <atomic>
#include <cstdint>

#include "emulator_options.h"
#include "engine.h"
#include "statement_trace.h"

namespace emu {

class TdsServer {
 public:
  TdsServer(Engine& engine, const EmulatorOptions& options, StatementTrace& trace)
      : engine_(engine), options_(options), trace_(trace) {}
  ~TdsServer();
  // Binds 127.0.0.1:port (0 = any free port) and returns the port bound. Throws on failure.
  int Listen(int port);
  // Accepts connections until the process ends.
  [[noreturn]] void Run();

 private:
  Engine& engine_;
  const EmulatorOptions& options_;
  StatementTrace& trace_;
  int listenFd_ = -1;
  uint32_t nextConnectionId_ = 1;
  std::atomic<int> openConnections_{0};
};

}  // namespace emu
