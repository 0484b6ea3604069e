/*
 * Runs a peer program as a child process and keeps the port it reports, so a restart passes that
 * port back and clients keep their address. Stop tries an orderly end first and falls back on Kill
 * when waiting for the exit fails.
 */
#include "e2e/faults_restartable_peer.h"

#include <signal.h>

#include <stdexcept>

namespace orvik::test {

namespace {

constexpr const char* kListening = "listening on ";

}  // namespace

void RestartablePeer::Start(const std::vector<std::string>& args) {
  std::vector<std::string> all = args;
  // Before the first start port_ is 0, which asks for a free port.
  all.insert(all.end(), {"--port", std::to_string(port_)});
  process_ = std::make_unique<ChildProcess>(program_, all);
  auto line = process_->WaitForLine(kListening);
  if (!line) throw std::runtime_error(program_.filename().string() + " did not start: " + process_->Stderr());
  port_ = std::stoi(line->substr(std::string(kListening).size()));
}

void RestartablePeer::Kill() {
  if (!process_) return;
  process_->Kill(SIGKILL);
  process_->Wait();
}

void RestartablePeer::Stop() {
  if (!process_) return;
  process_->Kill(SIGTERM);
  if (!process_->Wait()) Kill();
}

}  // namespace orvik::test
