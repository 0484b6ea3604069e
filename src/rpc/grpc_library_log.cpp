#include "rpc/grpc_library_log.h"

#include <grpc/support/log.h>

#include <mutex>
#include <string>

#include "log/entry_text.h"
#include "log/logger.h"

namespace orvik {

namespace {

// A library line is a diagnosis, not a record: the start of it says what went wrong.
constexpr size_t kLongestLine = 500;

void IntoAgentLog(gpr_log_func_args* args) {
  const std::string text = ShortenedText(args->message != nullptr ? args->message : "", kLongestLine);
  // Info, not error: the agent reports the failed call itself, with its consequence.
  Logger.Info("gRPC: " + text, {{"文件", std::string(args->file != nullptr ? args->file : "")},
                                {"行", static_cast<int64_t>(args->line)}});
}

}  // namespace

void RouteGrpcLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    gpr_set_log_verbosity(GPR_LOG_SEVERITY_ERROR);
    gpr_set_log_function(IntoAgentLog);
  });
}

}  // namespace orvik
