#pragma once
// The one process-wide channel to the central server and the shared SynBaseTableService client.
//
// Both are replaced whole after a channel reset while job threads read them: load() gives a
// reader the old or the new value, never a mix, and keeps it alive for as long as it is held.
#include <atomic>
#include <memory>
#include <string_view>

#include "core/result.h"
#include "rpc/rpc_channel.h"
#include "rpc/syn_base_table_client.h"

namespace orvik {

extern std::atomic<std::shared_ptr<RpcChannel>> RPCConn;
extern std::atomic<std::shared_ptr<SynBaseTableClient>> SyncBaseTablePb;

// Opens RPCConn to SyncConfig.Server, trusting only the certificates of the Key.Pem file and
// expecting the server's certificate to be valid for "sync". Returns at once; the connection is
// made in the background. An unreadable certificate file or a malformed address is fatal.
Result<void> InitRPC();

// Closes RPCConn: its calls in flight end with an error, later calls on it fail at once.
void CloseRPC();

// CloseRPC, then InitRPC. Clients built before keep the closed channel; build new ones.
void ResetRPC();

// The connection state of RPCConn by name, for busy and alert texts.
std::string_view RPCConnState();

}  // namespace orvik
