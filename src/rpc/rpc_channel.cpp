#include "rpc/rpc_channel.h"

#include "rpc/call_error.h"
#include "rpc/channel_state.h"

namespace orvik {

TrackedCall::~TrackedCall() {
  if (run_) run_->Remove(runEntry_);
  channel_->Forget(&context_);
}

Error TrackedCall::ErrorOf(const grpc::Status& status) const {
  if (status.error_code() != grpc::StatusCode::CANCELLED) return CallError(status);
  // An escalation cancels the hung run before it may reset the channel.
  if (run_ && run_->Cancelled()) return SupersededRunError();
  if (channel_->IsClosed()) return ConnectionClosingError();
  return CallError(status);
}

std::unique_ptr<TrackedCall> RpcChannel::StartCall(std::optional<std::chrono::milliseconds> timeout) {
  std::unique_ptr<TrackedCall> call(new TrackedCall(shared_from_this()));
  if (timeout) call->context_.set_deadline(std::chrono::system_clock::now() + *timeout);
  if ((call->run_ = CurrentRun())) {
    call->runEntry_ = call->run_->Add([context = &call->context_] { context->TryCancel(); });
  }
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
