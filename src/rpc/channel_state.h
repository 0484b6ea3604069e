#pragma once
// Names of a channel's connection states, as alert and busy texts show them.
#include <grpc/grpc.h>

#include <string_view>

namespace orvik {

// IDLE, CONNECTING, READY, TRANSIENT_FAILURE or SHUTDOWN.
std::string_view ChannelStateName(grpc_connectivity_state state);

}  // namespace orvik
