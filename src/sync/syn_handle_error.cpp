/*
 * Turns the text of a failed write into repair statements and runs them. A clash on the worker
 * card index is solved here: WorkerCardRepair builds one UPDATE from the failed statement. When it
 * gives nothing, SynHandleError sends the error text to the server and runs the statements that
 * come back, in their order. Both ways end in execSQL, which reports the outcome and returns
 * nothing, so a failed statement does not stop the ones after it.
 */
#include "sync/syn_handle_error.h"

#include <fmt/format.h>

#include "config/settings.h"
#include "log/repair_log.h"
#include "net/send_alert.h"
#include "store/update_insert_local_db.h"
#include "sync/repair_condition.h"

namespace orvik {

namespace {

constexpr const char* kWorkerCardIndex = "UNQ_T_WORKER_CARDID";

// The local repair for a worker row whose card number another local worker still holds.
std::string WorkerCardRepair(const std::string& text) {
  std::string condition;
  // The insert form is tried first; a text naming both prefixes is read as an insert.
  if (text.find(kInsertFailedPrefix) != std::string::npos && text.find(kWorkerCardIndex) != std::string::npos) {
    condition = createWhereSQL({"F_CARDID"}, text, kInsertForm);
  } else if (text.find(kUpdateFailedPrefix) != std::string::npos && text.find(kWorkerCardIndex) != std::string::npos) {
    condition = createWhereSQL({"F_CARDID"}, text, kUpdateForm);
  }
  // No condition means no local repair. For the value '0042' the statement ends in WHERE F_CARDID
  // = '0042', so the number is released before the server is involved.
  if (condition.empty()) return {};
  return "UPDATE T_WORKER SET F_CARDID = NULL  WHERE " + condition;
}

}  // namespace

void execSQL(const std::string& statement, const std::string& tenantLabel, const std::string& shopId,
             DbSession& db) {
  if (statement.empty()) return;
  const std::string tenant = tenantLabel + "-" + shopId;
  auto done = db.Exec(statement);
  const std::string report = done ? fmt::format("tenant :{}  修复语句 ：{} 执行成功", tenant, statement)
                                  : fmt::format("tenant :{}  修复语句 ：{} 执行错误 :{}", tenant, statement,
                                                done.error().message);
  // Success goes to the same log as failure.
  RepairLogError(report);
  SendAlert(Config.Deployment.AlertChatID, report);
}

void SynHandleError(DbSession& db, const Error& error, const std::string& tenantLabel, const std::string& shopId,
                    const std::shared_ptr<SynBaseTableClient>& client) {
  const std::string& text = error.message;
  const std::string localRepair = WorkerCardRepair(text);
  execSQL(localRepair, tenantLabel, shopId, db);
  // Decided by whether a local repair was built, not by whether it worked: after a failed one the
  // server is not asked.
  if (!localRepair.empty()) return;

  synpb::SQLErrorMsg request;
  request.set_message(text);
  auto repair = client->GetExecSQLByError(request);
  if (!repair) {
    SendAlert(Config.Deployment.AlertChatID, fmt::format("tenant :{}  根据异常获取修复脚本发生错误 ：{}",
                                                         tenantLabel + "-" + shopId, repair.error().message));
    return;
  }
  // Running the server's statements as they come is the purpose of this exchange.
  for (const std::string& statement : repair->execsql()) execSQL(statement, tenantLabel, shopId, db);
}

}  // namespace orvik
