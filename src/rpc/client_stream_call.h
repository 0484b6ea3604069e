#pragma once
// A client-streaming call: write any number of messages, then Finish for the one reply.
#include <grpcpp/support/sync_stream.h>

#include <chrono>
#include <memory>

#include "core/result.h"
#include "rpc/call_error.h"
#include "rpc/rpc_channel.h"
#include "rpc/stream_idle_watch.h"

namespace orvik {

template <class Request, class Response>
class ClientStreamCall {
 public:
  template <class Stub, class Method>
  ClientStreamCall(std::unique_ptr<TrackedCall> call, Stub& stub, Method method, std::chrono::milliseconds idleLimit)
      : call_(std::move(call)), idle_(call_->Context(), idleLimit), writer_((stub.*method)(&call_->Context(), &response_)) {}
  ClientStreamCall(const ClientStreamCall&) = delete;
  ClientStreamCall& operator=(const ClientStreamCall&) = delete;

  // Abandoned without Finish: cancel, so the server does not wait for the rest.
  ~ClientStreamCall() {
    if (finished_) return;
    call_->Context().TryCancel();
    writer_->Finish();
  }

  // False once the stream is broken; Finish then tells why.
  bool Write(const Request& message) {
    if (!writer_->Write(message)) return false;
    idle_.Progress();
    call_->Progress();
    return true;
  }

  // Closes the sending side and waits for the server's reply, within the idle limit.
  Result<Response> Finish() {
    finished_ = true;
    writer_->WritesDone();
    const grpc::Status status = writer_->Finish();
    if (!status.ok()) return Fail(idle_.Expired() ? StreamIdleError(idle_.Limit()) : call_->ErrorOf(status));
    return std::move(response_);
  }

 private:
  std::unique_ptr<TrackedCall> call_;  // outlives the writer and the watch that use its context
  StreamIdleWatch idle_;
  Response response_;
  std::unique_ptr<grpc::ClientWriter<Request>> writer_;
  bool finished_ = false;
};

}  // namespace orvik
