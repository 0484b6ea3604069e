#pragma once
// A remote client task as the maker's REST service queues it, and reading it from the replies.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace orvik {

struct ClientTask {
  std::string UID;
  std::string TenantCode;
  std::string ShopID;
  std::string Task;  // JSON text of a Task
  int64_t Status = 0;  // 1 = carried out, 2 = failed
  std::string Message;
};

// The content of a ClientTask's text; keys "Type" and "Content" matched ignoring case.
struct Task {
  std::string Type;
  std::string Content;
};

// The tasks of a pull-tasks reply body: an envelope whose data is null or a list of task
// objects, and whose code is 0.
Result<std::vector<ClientTask>> ClientTasksOf(std::string_view body);

Result<Task> ParseTask(const std::string& text);

}  // namespace orvik
