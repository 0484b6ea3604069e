#pragma once
// The common ground of the service clients: a stub over an RpcChannel, every call tracked.
#include <chrono>
#include <memory>
#include <optional>

#include "core/result.h"
#include "rpc/client_stream_call.h"
#include "rpc/rpc_channel.h"
#include "rpc/server_stream_call.h"

namespace orvik {

template <class Service>
class ServiceClient {
 public:
  using Stub = typename Service::Stub;

  // The channel must not be null, as it is dereferenced here. channel_ has to stay declared before
  // stub_: members are initialised in declaration order, and the stub is made from it.
  explicit ServiceClient(std::shared_ptr<RpcChannel> channel)
      : channel_(std::move(channel)), stub_(Service::NewStub(channel_->Raw())) {}

  // For calls the named methods do not cover: use the stub with a context from StartCall.
  Stub& RawStub() { return *stub_; }
  std::unique_ptr<TrackedCall> StartCall(std::optional<std::chrono::milliseconds> timeout = {}) {
    return channel_->StartCall(timeout);
  }

  // How long a stream may go without a message before it is cancelled.
  void SetStreamIdleLimit(std::chrono::milliseconds limit) { streamIdleLimit_ = limit; }

 protected:
  template <class Request, class Response>
  Result<Response> Unary(grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Response*),
                         const Request& request,
                         std::optional<std::chrono::milliseconds> timeout = {}) {
    // The call owns the context, so it must live through the stub call and the ErrorOf that
    // follows.
    auto call = channel_->StartCall(timeout);
    Response response;
    const grpc::Status status = ((*stub_).*method)(&call->Context(), request, &response);
    // On failure the response is dropped, so a caller never sees a half-filled one.
    if (!status.ok()) return Fail(call->ErrorOf(status));
    return response;
  }

  template <class Request, class Response>
  ClientStreamCall<Request, Response> ClientStream(
      std::unique_ptr<grpc::ClientWriter<Request>> (Stub::*method)(grpc::ClientContext*, Response*)) {
    return ClientStreamCall<Request, Response>(channel_->StartCall(), *stub_, method, streamIdleLimit_);
  }

  template <class Request, class Response>
  ServerStreamCall<Response> ServerStream(
      std::unique_ptr<grpc::ClientReader<Response>> (Stub::*method)(grpc::ClientContext*, const Request&),
      const Request& request) {
    return ServerStreamCall<Response>(channel_->StartCall(), *stub_, method, request, streamIdleLimit_);
  }

 private:
  std::shared_ptr<RpcChannel> channel_;
  std::unique_ptr<Stub> stub_;
  std::chrono::milliseconds streamIdleLimit_ = kStreamIdleLimit;
};

}  // namespace orvik
