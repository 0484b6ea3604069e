#pragma once
// Checks the central server's address before a channel is made to it.
#include <string_view>

#include "core/result.h"

namespace orvik {

// host:port, with an IPv6 host in brackets. gRPC accepts anything and only fails at the first
// connection attempt, too late to tell the operator the setting is wrong.
Result<void> CheckServerAddress(std::string_view address);

}  // namespace orvik
