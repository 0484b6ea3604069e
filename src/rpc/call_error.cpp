#include "rpc/call_error.h"

#include <array>
#include <string>
#include <string_view>

namespace orvik {

namespace {

std::string_view CodeName(grpc::StatusCode code) {
  // Indexed by the numeric status code, so the order must stay that of gRPC's enum: UNAVAILABLE is
  // 14 and finds "Unavailable".
  static constexpr std::array<std::string_view, 17> names = {
      "OK",       "Canceled",         "Unknown",           "InvalidArgument",    "DeadlineExceeded",
      "NotFound", "AlreadyExists",    "PermissionDenied",  "ResourceExhausted",  "FailedPrecondition",
      "Aborted",  "OutOfRange",       "Unimplemented",     "Internal",           "Unavailable",
      "DataLoss", "Unauthenticated"};
  const auto index = static_cast<size_t>(code);
  // A negative code turns into a huge index and so also ends as "Unknown".
  return index < names.size() ? names[index] : "Unknown";
}

}  // namespace

Error CallError(const grpc::Status& status) {
  return Error("rpc error: code = " + std::string(CodeName(status.error_code())) +
               " desc = " + status.error_message());
}

Error ConnectionClosingError() {
  return CallError(grpc::Status(grpc::StatusCode::CANCELLED, "grpc: the client connection is closing"));
}

}  // namespace orvik

namespace orvik {

Error StreamIdleError(std::chrono::milliseconds limit) {
  return CallError(grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED,
                                "no message on the stream for " + std::to_string(limit.count()) + " ms"));
}

Error SupersededRunError() {
  return CallError(grpc::Status(grpc::StatusCode::CANCELLED, "the run hung and was superseded"));
}

}  // namespace orvik
