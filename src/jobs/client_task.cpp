/*
 * Reads the task list out of a REST reply and, as a separate step, the JSON text carried inside
 * one task. Both readers start from an object of default values, let FillFromJson fill it from the
 * input and build the struct from the outcome.
 */
#include "jobs/client_task.h"

#include <fmt/format.h>

#include "net/rest_call.h"
#include "util/copy_data.h"

namespace orvik {
namespace {

constexpr const char* kDataFault = "调用任务接口时取数据出错:{}";

Result<ClientTask> ParseClientTask(const nlohmann::json& item) {
  nlohmann::json fields = {{"uid", ""}, {"tenantCode", ""}, {"shopID", ""}, {"task", ""}, {"status", 0}, {"message", ""}};
  if (auto filled = FillFromJson(item, fields); !filled) return std::unexpected(filled.error());
  return ClientTask{fields["uid"], fields["tenantCode"], fields["shopID"], fields["task"], fields["status"],
                    fields["message"]};
}

}  // namespace

Result<std::vector<ClientTask>> ClientTasksOf(std::string_view body) {
  auto parsed = ParseRestReply(body);
  if (!parsed) return Fail(fmt::format(kDataFault, parsed.error().message));
  const RestReply& reply = *parsed;
  std::vector<ClientTask> tasks;
  // Null passes as an empty list, since the loop over a null value makes no rounds. An object has
  // to be refused here, because the loop would walk its member values as if they were tasks.
  if (!reply.data.is_null() && !reply.data.is_array()) return Fail(fmt::format(kDataFault, "data 不是列表"));
  for (const auto& item : reply.data) {
    auto task = ParseClientTask(item);
    // One unreadable item fails the whole reply; the tasks read before it are dropped.
    if (!task) return Fail(fmt::format(kDataFault, task.error().message));
    tasks.push_back(std::move(*task));
  }
  if (!reply.Ok()) return Fail(fmt::format("调用任务接口rest失败！:{}", reply.msg));
  return tasks;
}

Result<Task> ParseTask(const std::string& text) {
  nlohmann::json parsed;
  try {
    // Malformed text, the empty string included, makes parse throw; callers get an error result
    // instead.
    parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return Fail(e.what());
  }
  nlohmann::json fields = {{"Type", ""}, {"Content", ""}};
  if (auto filled = FillFromJson(parsed, fields); !filled) return std::unexpected(filled.error());
  return Task{fields["Type"], fields["Content"]};
}

}  // namespace orvik
