#pragma once
// Turns a failed gRPC status into the agent's error value.
#include <grpcpp/support/status.h>

#include "core/result.h"

namespace orvik {

// "rpc error: code = Unavailable desc = ..." so that log lines name the gRPC code.
Error CallError(const grpc::Status& status);

// A call ended because its channel was closed.
Error ConnectionClosingError();

}  // namespace orvik
