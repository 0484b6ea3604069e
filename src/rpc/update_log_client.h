#pragma once
// Client of UpdateLogService over one RpcChannel.
#include <chrono>

#include "rpc/service_client.h"
#include "update_log/update_log.grpc.pb.h"

namespace orvik {

class UpdateLogClient : public ServiceClient<updatelog::UpdateLogService> {
 public:
  using ServiceClient::ServiceClient;

  // The start-up greeting is the one call with a deadline.
  Result<updatelog::LogReply> Hello(const updatelog::LogRequest& request, std::chrono::milliseconds timeout) {
    return Unary(&Stub::Hello, request, timeout);
  }
  ClientStreamCall<updatelog::UpdateLogMsg, updatelog::LogReply> Sync() { return ClientStream(&Stub::Sync); }
};

}  // namespace orvik
