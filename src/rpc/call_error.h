#pragma once
// Turns a failed gRPC status into the agent's error value.
#include <grpcpp/support/status.h>

#include <chrono>

#include "core/result.h"

namespace orvik {

// "rpc error: code = Unavailable desc = ..." so that log lines name the gRPC code.
Error CallError(const grpc::Status& status);

// A call ended because its channel was closed.
Error ConnectionClosingError();

// A stream cancelled after going `limit` without a message.
Error StreamIdleError(std::chrono::milliseconds limit);

// A call cancelled because the job's run it belonged to hung and was superseded.
Error SupersededRunError();

}  // namespace orvik
