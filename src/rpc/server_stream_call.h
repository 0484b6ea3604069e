#pragma once
// A server-streaming call: Read until it returns false, then Finish for the outcome.
#include <grpcpp/support/sync_stream.h>

#include <chrono>
#include <memory>

#include "core/result.h"
#include "rpc/call_error.h"
#include "rpc/rpc_channel.h"
#include "rpc/stream_idle_watch.h"

namespace orvik {

template <class Response>
class ServerStreamCall {
 public:
  template <class Stub, class Method, class Request>
  ServerStreamCall(std::unique_ptr<TrackedCall> call, Stub& stub, Method method, const Request& request,
                   std::chrono::milliseconds idleLimit)
      : call_(std::move(call)), idle_(call_->Context(), idleLimit), reader_((stub.*method)(&call_->Context(), request)) {}
  ServerStreamCall(const ServerStreamCall&) = delete;
  ServerStreamCall& operator=(const ServerStreamCall&) = delete;

  // Stopped reading early: cancel, so the server stops sending.
  ~ServerStreamCall() {
    if (finished_) return;
    call_->Context().TryCancel();
    reader_->Finish();
  }

  // False at the end of the stream or when it broke; Finish tells which.
  bool Read(Response* message) {
    if (!reader_->Read(message)) return false;
    idle_.Progress();
    call_->Progress();
    return true;
  }

  // Stops the stream from any thread: a Read waiting returns false.
  void Cancel() { call_->Context().TryCancel(); }

  // Success only when the server ended the stream normally.
  Result<void> Finish() {
    finished_ = true;
    const grpc::Status status = reader_->Finish();
    if (!status.ok()) return Fail(idle_.Expired() ? StreamIdleError(idle_.Limit()) : call_->ErrorOf(status));
    return {};
  }

 private:
  std::unique_ptr<TrackedCall> call_;  // outlives the reader and the watch that use its context
  StreamIdleWatch idle_;
  std::unique_ptr<grpc::ClientReader<Response>> reader_;
  bool finished_ = false;
};

}  // namespace orvik
