/*
 * Tracks the context of each running call so that closing the channel can cancel them all.
 * StartCall registers a context, Close cancels the registered ones, and the TrackedCall destructor
 * removes its own; mutex_ guards both the set and the closed flag.
 */
#include "rpc/rpc_channel.h"

#include "rpc/call_error.h"
#include "rpc/channel_state.h"

namespace orvik {

// Runs before context_ is destroyed, so Close can't reach a dead context. For a call refused at
// the start, the erase finds nothing.
TrackedCall::~TrackedCall() { channel_->Forget(&context_); }

Error TrackedCall::ErrorOf(const grpc::Status& status) const {
  // A cancellation on a channel still open keeps its own status text.
  if (status.error_code() == grpc::StatusCode::CANCELLED && channel_->IsClosed()) {
    return ConnectionClosingError();
  }
  return CallError(status);
}

std::unique_ptr<TrackedCall> RpcChannel::StartCall(std::optional<std::chrono::milliseconds> timeout) {
  // Made before the lock is taken: should the insert throw, the lock is released first, and the
  // destructor's Forget can take it. shared_from_this needs the channel to be owned by a
  // shared_ptr.
  std::unique_ptr<TrackedCall> call(new TrackedCall(shared_from_this()));
  if (timeout) call->context_.set_deadline(std::chrono::system_clock::now() + *timeout);
  // Registering and checking under one lock: a call racing with Close is either cancelled by it
  // or refused here, never missed.
  std::lock_guard lock(mutex_);
  if (closed_) {
    call->context_.TryCancel();
  } else {
    calls_.insert(&call->context_);
  }
  return call;
}

void RpcChannel::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  // Cancelling under the lock makes a finishing call wait in Forget, which keeps its context alive
  // here.
  for (grpc::ClientContext* context : calls_) context->TryCancel();
}

bool RpcChannel::IsClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::string_view RpcChannel::StateName() const {
  if (IsClosed()) return ChannelStateName(GRPC_CHANNEL_SHUTDOWN);
  // Passing false only looks at the state; true would make an idle channel start connecting.
  return ChannelStateName(channel_->GetState(false));
}

void RpcChannel::Forget(grpc::ClientContext* context) {
  std::lock_guard lock(mutex_);
  calls_.erase(context);
}

}  // namespace orvik
