/*
 * Maps gRPC's connectivity states to fixed texts. The views point at string literals, so they stay
 * valid for the whole run.
 */
#include "rpc/channel_state.h"

namespace orvik {

std::string_view ChannelStateName(grpc_connectivity_state state) {
  switch (state) {
    case GRPC_CHANNEL_IDLE:
      return "IDLE";
    case GRPC_CHANNEL_CONNECTING:
      return "CONNECTING";
    case GRPC_CHANNEL_READY:
      return "READY";
    case GRPC_CHANNEL_TRANSIENT_FAILURE:
      return "TRANSIENT_FAILURE";
    case GRPC_CHANNEL_SHUTDOWN:
      return "SHUTDOWN";
  }
  // Reached only by a value outside the enum's named states.
  return "Invalid-State";
}

}  // namespace orvik
