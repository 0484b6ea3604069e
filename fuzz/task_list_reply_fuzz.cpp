// The reply of "pull-tasks": the REST envelope, the task list in its data and the JSON text of
// each task. The input is also read as a task text on its own, which a list seldom reaches.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "jobs/client_task.h"
#include "net/rest_call.h"

using orvik::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)orvik::ParseTask(std::string(body));

  auto tasks = orvik::ClientTasksOf(body);
  if (!tasks) return 0;
  auto reply = orvik::ParseRestReply(body);
  Require(reply && reply->Ok(), "only a reply with code 0 gives tasks");
  for (const orvik::ClientTask& task : *tasks) (void)orvik::ParseTask(task.Task);
  return 0;
}
