#include "jobs/remote_task.h"

#include <fmt/format.h>

#include "core/process_values.h"
#include "log/logger.h"
#include "migrate/exec_sql_file.h"
#include "net/rest_call.h"
#include "net/send_alert.h"
#include "util/detached_task.h"

namespace orvik {
namespace {

constexpr const char* kTaskPath = "/api/v1/";
constexpr const char* kExecSql = "exec_sql";
// Each task costs a report of its own beside the run; what is left over waits for the next run
// (the service keeps returning tasks until they are reported).
constexpr size_t kMaxTasksPerRun = 100;

}  // namespace

Result<std::vector<ClientTask>> pullTask(bool debug, const std::string& tenantCode, const std::string& shopID,
                                         const std::string& token) {
  auto body = RestSend(debug, token, fmt::format("{}pull-tasks?tenantCode={}&&shopID={}", kTaskPath, tenantCode, shopID));
  if (!body) {
    // requestBuilt only selects the wording, telling a request that could not be built from one
    // that failed later.
    return Fail((body.error().requestBuilt ? "调用任务接口时取数据出错:" : "调用任务接口时出错:") + body.error().message);
  }
  return ClientTasksOf(*body);
}

void ExecTask(Database& db, bool debug, const std::string& tenantCode, const std::string& shopID,
              const std::string& token) {
  auto tasks = pullTask(debug, tenantCode, shopID, token);
  if (!tasks) return;
  if (tasks->size() > kMaxTasksPerRun) {
    Logger.Info(fmt::format("任务列表有 {} 项，本次只执行前 {} 项，其余留待下次", tasks->size(), kMaxTasksPerRun));
    tasks->resize(kMaxTasksPerRun);
  }
  for (ClientTask& task : *tasks) {
    auto content = ParseTask(task.Task);
    if (!content) {
      Logger.Error("任务解析失败！", {{"错误", content.error().message}});
      task.Status = 2;
      task.Message = content.error().message;
      updateTask(debug, task, token);
      continue;
    }
    doTask(db, debug, task, *content, tenantCode, shopID, token);
  }
}

void doTask(Database& db, bool debug, ClientTask task, const Task& content, const std::string& tenantCode,
            const std::string& shopID, const std::string& token) {
  if (content.Type == kExecSql) {
    // Tenant code first, then the short name: the reverse of the other alerts' label.
    const std::string tenant = tenantCode + ClientShortName();
    if (auto done = ExecSqlFile(content.Content, db); !done) {
      task.Status = 2;
      task.Message = done.error().message;
      SendAlert(fmt::format("自动执行脚本任务失败 租户：{} 分店:{} 错误：{}", tenant, shopID, done.error().message));
    } else {
      task.Status = 1;
      task.Message = "ok";
      SendAlert(fmt::format("自动执行脚本任务成功 租户：{} 分店:{} ", tenant, shopID));
    }
  } else {
    task.Status = 2;
    task.Message = "不支持的任务";
  }
  RunDetached([debug, task = std::move(task), token] { updateTask(debug, task, token); });
}

void updateTask(bool debug, const ClientTask& task, const std::string& token) {
  // ordered_json keeps the keys in the order written here; the plain json type would sort them by
  // name.
  nlohmann::ordered_json report = {{"uid", task.UID},   {"tenantCode", task.TenantCode}, {"shopID", task.ShopID},
                                   {"task", task.Task}, {"status", task.Status},         {"message", task.Message}};
  // Message may hold error text that is not valid UTF-8. The replace handler substitutes such
  // bytes, where the default one would throw and the report would be lost.
  const std::string body = report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto reply = RestSend(debug, token, std::string(kTaskPath) + "update-task", &body);
  if (!reply) {
    Logger.Error(reply.error().requestBuilt ? "调用更新任务时取数据出错" : "调用更新任务接口时出错",
                 {{"错误", reply.error().message}});
    return;
  }
  auto parsed = ParseRestReply(*reply);
  if (!parsed) {
    Logger.Error("调用更新任务时取数据出错", {{"错误", parsed.error().message}});
    return;
  }
  // The third way to fail: the call went through and the envelope was readable, but the service
  // answered with an error code. Like the two above it is only logged, with no retry here.
  if (!parsed->Ok()) Logger.Error("更新任务服务失败！", {{"错误", parsed->msg}});
}

}  // namespace orvik
