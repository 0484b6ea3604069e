#pragma once
// gRPC's own diagnostics ("E0104 ... ssl_transport_security.cc:1501] Handshake failed") would go
// to the console, before and between the agent's own lines. They go into the agent's log
// instead: errors only, each cut to a bounded length; repeats are counted there like any entry.
namespace orvik {

// Before the first channel; calling it again changes nothing.
void RouteGrpcLibraryLog();

}  // namespace orvik
