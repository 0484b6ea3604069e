#pragma once
// The channel to the central server, wrapped so that it can be closed.
//
// A gRPC C++ channel lives as long as any stub holds it, so it cannot be closed from outside.
// Every call therefore goes through a TrackedCall registered here: Close cancels the calls in
// flight and makes every later call through clients built on this channel fail at once.
#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "core/result.h"
#include "core/run_cancellation.h"

namespace orvik {

class RpcChannel;

// One call's context, known to its channel while the call lives.
class TrackedCall {
 public:
  TrackedCall(const TrackedCall&) = delete;
  TrackedCall& operator=(const TrackedCall&) = delete;
  ~TrackedCall();

  grpc::ClientContext& Context() { return context_; }

  // A message of the call went or came: the run it belongs to is not stuck.
  void Progress() {
    if (run_) run_->Progress();
  }

  // The error for a failed call; one cut short by Close says the connection is closing.
  Error ErrorOf(const grpc::Status& status) const;

 private:
  friend class RpcChannel;
  explicit TrackedCall(std::shared_ptr<RpcChannel> channel) : channel_(std::move(channel)) {}

  std::shared_ptr<RpcChannel> channel_;
  grpc::ClientContext context_;
  // The job's run the call was made for, which cancels it when it is superseded.
  std::shared_ptr<RunCancellation> run_;
  uint64_t runEntry_ = 0;
};

class RpcChannel : public std::enable_shared_from_this<RpcChannel> {
 public:
  explicit RpcChannel(std::shared_ptr<grpc::Channel> channel) : channel_(std::move(channel)) {}
  RpcChannel(const RpcChannel&) = delete;
  RpcChannel& operator=(const RpcChannel&) = delete;

  // For building stubs; calls must still go through StartCall.
  const std::shared_ptr<grpc::Channel>& Raw() const { return channel_; }

  // A context for one call. On a closed channel the context comes already cancelled, so the
  // call fails at once without touching the network.
  std::unique_ptr<TrackedCall> StartCall(std::optional<std::chrono::milliseconds> timeout = {});

  // Cancels every call in flight; later calls fail at once. Closing twice is harmless.
  void Close();
  bool IsClosed() const;

  // IDLE, CONNECTING, READY, TRANSIENT_FAILURE, or SHUTDOWN once closed.
  std::string_view StateName() const;

 private:
  friend class TrackedCall;
  void Forget(grpc::ClientContext* context);

  std::shared_ptr<grpc::Channel> channel_;
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::unordered_set<grpc::ClientContext*> calls_;
};

}  // namespace orvik
