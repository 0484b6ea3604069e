#pragma once
// Client of AutoIdService over one RpcChannel.
#include "auto_id/auto_id.grpc.pb.h"
#include "rpc/service_client.h"

namespace orvik {

class AutoIdClient : public ServiceClient<autoidproto::AutoIdService> {
 public:
  using ServiceClient::ServiceClient;

  ClientStreamCall<autoidproto::AutoIdMsg, autoidproto::AutoIdMsgList> Sync() {
    return ClientStream(&Stub::Sync);
  }
};

}  // namespace orvik
