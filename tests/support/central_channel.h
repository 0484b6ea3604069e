#pragma once
// The central server in the test's own process on a free port, and the agent's one channel
// opened to it: the settings name the server and the test certificate's root.
#include <memory>
#include <string>

#include "central_server.h"

namespace orvik::test {

// Starts the server with TLS from `cert` and `key` and opens the channel. Nothing, and a
// failure of the running test, when either cannot be done.
std::unique_ptr<central::CentralServer> StartCentralAndOpenChannel(const std::string& cert, const std::string& key);
// The same with the certificate for the name "sync" that the channel expects.
std::unique_ptr<central::CentralServer> StartCentralAndOpenChannel();

// Closes the channel again; the server stops with its object.
void CloseChannel();

}  // namespace orvik::test
