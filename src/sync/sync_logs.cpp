#include "store/accessor_on.h"
#include "sync/sync_logs.h"

#include <algorithm>
#include <string>
#include <vector>

#include "log/logger.h"
#include "store/update_log.h"
#include "sync/record_message_copy.h"
#include "sync/send_all.h"

namespace orvik {

void SyncLogs(DbSession& db, UpdateLogClient& client, const RunToken& run) {
  const SQLUpdateLog log = AccessorOn<SQLUpdateLog>(db);
  if (const int64_t pruned = log.ClearAllNotClientData(); pruned > 0) {
    Logger.Info("清空两个月前非会员日志数据！", {{"数量", pruned}});
  }

  auto claimed = log.GetNeedUploadCount();
  if (!claimed) {
    Logger.Error("读取需要上传的记录数出错！" + claimed.error().message);
    return;
  }
  // A batch left claimed by an earlier run goes again before any new row is claimed.
  if (*claimed == 0) {
    // New rows are the current run's to claim; a superseded run that woke up leaves them.
    if (!run.IsCurrent()) {
      Logger.Error(kLogRunSuperseded);
      return;
    }
    if (auto claim = log.SetSyncData(); !claim) {
      Logger.Error("设置需要上传的记录数出错！" + claim.error().message);
      return;
    }
  }
  auto rows = log.GetNeedSyncData();
  if (!rows) {
    Logger.Error("读取操作日志出错！" + rows.error().message);
    return;
  }
  if (rows->empty()) return;

  std::vector<updatelog::UpdateLogMsg> messages;
  messages.reserve(rows->size());
  for (const SQLUpdateLog& row : *rows) messages.push_back(UpdateLogMessage(row));

  // The current run sends a batch left claimed: a superseded run that woke up would send it twice.
  if (!run.IsCurrent()) {
    Logger.Error(kLogRunSuperseded);
    return;
  }
  auto stream = client.Sync();
  const size_t sentCount = SendUntilBroken(stream, messages);
  auto reply = stream.Finish();
  if (!reply) {
    Logger.Error(reply.error().message);
    return;
  }
  if (reply->message() != "ok") {
    Logger.Error("同步日志到服务器失败，返回值不为ok:" + reply->message());
    return;
  }
  // The "ok" stands for the rows that left, the first ones of the batch: they are deleted by
  // their F_ID, and the rest stay claimed for the next run, so that none goes twice. Only those
  // rows, too, because another run may have claimed more since they were read.
  std::vector<std::string> sent;
  sent.reserve(sentCount);
  for (size_t i = 0; i < sentCount; ++i) sent.push_back((*rows)[i].ID);
  const bool named = std::ranges::none_of(sent, &std::string::empty);
  const size_t unsent = rows->size() - sentCount;
  if (unsent > 0) {
    Logger.Error("同步日志到服务器失败，有日志未发送成功", {{"数量", static_cast<int64_t>(unsent)}});
    // A log whose rows have no F_ID cannot tell the rows that left: the whole batch goes again.
    if (!named || sent.empty()) return;
  }
  Logger.Info("------------同步日志到服务器成功，数量：", {{"数量", static_cast<int64_t>(sentCount)}});
  // A log whose rows have no F_ID can only be cleared of every claimed row.
  if (auto cleared = named ? log.ClearWaitData(sent) : log.ClearWaitData(); !cleared) {
    Logger.Error("线上收银数据库删除上传中数据出错！" + cleared.error().message);
  }
}

}  // namespace orvik
