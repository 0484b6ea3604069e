/*
 * Turns the next window of T_RECEIVE changes into messages, sends them on one stream and moves the
 * stored version forward. GetSyncReceiveList builds the window; SyncReceiveToServer sends it,
 * applies the deletions the reply asks for and records upperVersion last. A failure before that
 * step leaves the stored version alone, so the next run starts from the same place.
 */
#include "sync/receive_upload.h"

#include <fmt/format.h>

#include "log/logger.h"
#include "store/accessor_on.h"
#include "store/change_tracking.h"
#include "store/receive.h"
#include "store/sql_text.h"
#include "sync/catalogue_table_message.h"
#include "sync/delete_ids.h"
#include "sync/send_all.h"

namespace orvik {

namespace {

constexpr int64_t kWindowVersions = 500;

ReceiveMsg DeletedReception(const std::string& id) {
  ReceiveMsg message;
  message.set_id(id);
  // The condition on F_CHECKOUTID spares a reception that already belongs to a bill where the
  // statement is run.
  message.mutable_sqlmsg()->set_deletesql(
      fmt::format("delete from T_RECEIVE where F_ID = '{}' and (F_CHECKOUTID is null or F_CHECKOUTID='')",
                  QuoteEscaped(id)));
  return message;
}

Result<void> DeleteReceptions(DbSession& db, const std::string& deleteIDs) {
  auto ids = ParseDeleteIDs(deleteIDs);
  // A list that cannot be parsed and a delete that fails end in the same error, which quotes the
  // text received.
  Result<void> deleted = ids ? AccessorOn<SQLReceive>(db).DeleteByIDs(*ids) : Fail(ids.error());
  if (!deleted) return Fail(fmt::format("删除本地接待单出错，单号:{} 错误：{}", deleteIDs, deleted.error().message));
  return {};
}

}  // namespace

Result<ReceiveList> GetSyncReceiveList(DbSession& db) {
  // A missing catalogue row reads as an empty one.
  const SynBaseTable entry = AccessorOn<SynBaseTable>(db).GetByTableName("T_RECEIVE").value_or(SynBaseTable{});
  // With -1 taken as 0, the first window ends at 500 at most instead of 499.
  const int64_t current = entry.SysChangeVersion == -1 ? 0 : entry.SysChangeVersion;

  auto highest = GetTableChangesMaxVersion(db, "T_RECEIVE", current);
  if (!highest) {
    Logger.Error("获取T_RECEIVE max_change_version 错误:" + highest.error().message);
    return std::unexpected(highest.error());
  }
  ReceiveList list;
  // The smaller of the two: from 1200, a highest version of 1900 ends the window at 1700, one of
  // 1300 at 1300.
  list.upperVersion = current + kWindowVersions < *highest ? current + kWindowVersions : *highest;

  UpdateTableMsg table = CatalogueTableMessage(entry);
  table.set_curverion(current);
  auto changes = GetChangesByMaxVersion(db, table, list.upperVersion);
  if (!changes) {
    Logger.Error("检测是否需要更新接待单信息到服务端，根据当前变更号，取出变更记录:" + changes.error().message);
    return std::unexpected(changes.error());
  }

  for (const AutoIDChangeVersion& change : changes->changes) {
    const std::string& id = change.AutoId;
    if (change.SYS_CHANGE_OPERATION == "D") {
      list.messages.push_back(DeletedReception(id));
      continue;
    }
    auto reception = AccessorOn<SQLReceive>(db).GetByID(id);
    if (!reception) {
      Logger.Error(fmt::format("同步接待单表时取账单出错: 单号：{}  错误: {}", id, reception.error().message));
      return std::unexpected(reception.error());
    }
    // Skipping a settled reception does not hold the window back: its change counts as covered.
    if (!reception->CheckOutID.empty()) continue;
    ReceiveMsg message;
    if (auto built = GetReceiveMsg(db, id, message); !built) {
      return Fail(fmt::format("生成接待单脚本出错！单号：{} 错误：{}", id, built.error().message));
    }
    list.messages.push_back(std::move(message));
  }
  return list;
}

Result<void> SyncReceiveToServer(DbSession& db, SynBaseTableClient& client, const RunToken& run) {
  auto list = GetSyncReceiveList(db);
  if (!list) return std::unexpected(list.error());

  auto stream = client.SyncReceiveToServer();
  const bool allSent = SendAll(stream, list->messages);
  auto reply = stream.Finish();
  if (!reply) return Fail(fmt::format("同步未结帐单接收返回值时出错:{}", reply.error().message));

  if (!reply->deleteids().empty()) {
    // A failed deletion returns before the version is recorded, so the window is sent again.
    if (auto deleted = DeleteReceptions(db, reply->deleteids()); !deleted) return deleted;
  }
  if (reply->message() != "ok") {
    return Fail(fmt::format("同步接待单到服务器失败，返回值不为ok: {} ", reply->message()));
  }
  // The window is passed over for good once recorded: not while part of it never left.
  if (!allSent) return Fail("同步接待单到服务器失败，有接待单未发送成功");
  // A superseded run's window may lie behind the one the current run has recorded.
  if (!run.IsCurrent()) return Fail(kReceiveRunSuperseded);
  if (!list->messages.empty()) {
    Logger.Info("-------同步接待单到服务器成功------", {{"数量", static_cast<int64_t>(list->messages.size())}});
  }
  // Recorded even when no message was built; otherwise a window holding only settled receptions
  // would be read again on every run. A failed write is only logged.
  if (auto noted = AccessorOn<SynBaseTable>(db).SetMaxVersion("T_RECEIVE", list->upperVersion); !noted) {
    Logger.Error("更新T_Syn_BaseTable变更记录号时出错:" + noted.error().message);
  }
  return {};
}

}  // namespace orvik
