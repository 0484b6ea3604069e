#pragma once
// The time a TCP connect to a host takes: one round trip, measured without speaking any protocol.
#include <chrono>
#include <optional>
#include <string>

namespace orvik {

// The connect time to host:port (an IPv6 host in brackets), name lookup left out; none when no
// connection was made within `limit`.
std::optional<std::chrono::microseconds> MeasureConnectTime(const std::string& hostPort,
                                                            std::chrono::milliseconds limit);

}  // namespace orvik
