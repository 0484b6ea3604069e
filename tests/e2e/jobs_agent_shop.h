#pragma once
// A shop for the agent as a process, with every peer it talks to at start-up: the shop database
// in the emulator, the maker's service (shop identity of tenant 88: T088, S001) and the central
// server in the test's own process, over TLS on 127.0.0.1.
#include <filesystem>
#include <memory>
#include <string>

#include "central_server.h"
#include "support/child_process.h"
#include "support/emulator_process.h"

namespace orvik::testing {

class AgentShop {
 public:
  AgentShop();
  ~AgentShop();

  central::CentralServer& Central() { return *central_; }
  const EmulatorProcess& Database() const { return *database_; }

  // The agent started in its folder; `args` as on its command line.
  ChildProcess StartAgent(const std::vector<std::string>& args = {}) const;
  // Today's log file of the agent.
  std::string Log() const;
  std::filesystem::path AgentDir() const { return agentDir_; }

 private:
  ScratchDir root_;
  std::filesystem::path agentDir_;
  std::unique_ptr<EmulatorProcess> database_;
  std::unique_ptr<ChildProcess> rest_;
  std::unique_ptr<central::CentralServer> central_;
};

}  // namespace orvik::testing
