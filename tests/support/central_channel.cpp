/*
 * Brings up an in-process central server and connects the agent's global RPC channel to it. The
 * caller owns the returned server and calls CloseChannel to drop the connection.
 */
#include "support/central_channel.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "rpc/rpc_conn.h"
#include "support/test_certs.h"

namespace orvik::test {

std::unique_ptr<central::CentralServer> StartCentralAndOpenChannel(const std::string& cert, const std::string& key) {
  central::CentralOptions options;
  options.certFile = cert;
  options.keyFile = key;
  auto started = central::CentralServer::Start(options);
  if (!started) {
    ADD_FAILURE() << "the central server did not start: " << started.error().message;
    return nullptr;
  }
  // The server has to be running first, since its port is known only then, and both settings must
  // be in place before InitRPC.
  Config.SyncConfig.Server = "127.0.0.1:" + std::to_string((*started)->Port());
  Config.Key.Pem = GetTestCerts().ca;
  if (auto opened = InitRPC(); !opened) {
    ADD_FAILURE() << "the channel did not open: " << opened.error().message;
    return nullptr;
  }
  return std::move(*started);
}

std::unique_ptr<central::CentralServer> StartCentralAndOpenChannel() {
  return StartCentralAndOpenChannel(GetTestCerts().syncCert, GetTestCerts().syncKey);
}

void CloseChannel() {
  CloseRPC();
  // Clears the global pointer so that no later test finds the closed connection.
  RPCConn.store(nullptr);
}

}  // namespace orvik::test
