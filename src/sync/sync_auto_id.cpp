#include "store/accessor_on.h"
#include "sync/sync_auto_id.h"

#include <algorithm>

#include "log/logger.h"
#include "sync/record_message_copy.h"
#include "sync/send_all.h"

namespace orvik {

AutoIdCheck CheckAutoIds(const std::vector<SQLAutoID>& remembered, DbSession& db, const std::string& shopID) {
  auto current = AccessorOn<SQLAutoID>(db).GetNeedSyncByShop(shopID);
  if (!current) {
    Logger.Error(current.error().message);
    return {};
  }
  // A counter added or removed shows in the count, before any values are compared.
  if (current->size() != remembered.size()) return {std::move(*current), false};
  for (const SQLAutoID& now : *current) {
    const bool changed = std::any_of(remembered.begin(), remembered.end(), [&](const SQLAutoID& before) {
      // With id 7 remembered at 100 and now read as 101, the lists differ and the whole current
      // list is handed back.
      return before.Id == now.Id && before.Value != now.Value;
    });
    if (changed) return {std::move(*current), false};
  }
  return {};
}

std::vector<SQLAutoID> SyncAutoID(const std::vector<SQLAutoID>& remembered, DbSession& db, const std::string& shopID,
                                  AutoIdClient& client, const RunToken& run) {
  AutoIdCheck check = CheckAutoIds(remembered, db, shopID);
  if (check.same) return remembered;

  std::vector<autoidproto::AutoIdMsg> messages;
  messages.reserve(check.current.size());
  for (const SQLAutoID& counter : check.current) messages.push_back(AutoIdMessage(counter));
  auto stream = client.Sync();
  if (!SendAll(stream, messages)) return remembered;
  auto reply = stream.Finish();
  if (!reply) {
    Logger.Error("同步autoId到服务器失败:" + reply.error().message);
    return remembered;
  }

  // A superseded exchange's answer is older than the current run's: it writes nothing.
  if (!run.IsCurrent()) {
    Logger.Error(kAutoIdRunSuperseded);
    return remembered;
  }
  const SQLAutoID table = AccessorOn<SQLAutoID>(db);
  std::vector<SQLAutoID> answered;
  answered.reserve(reply->items_size());
  for (const auto& item : reply->items()) answered.push_back(AutoIdRecord(item));
  if (!answered.empty()) {
    if (auto saved = table.SaveList(answered, check.current); !saved) {
      Logger.Error("从服务器保存数据到本地失败:" + saved.error().message);
    }
  }
  auto reread = table.GetNeedSyncByShop(shopID);
  if (!reread) {
    Logger.Error("从本地取autoId表失败:" + reread.error().message);
    return remembered;
  }
  Logger.Info("----------同步autoId到服务器成功，本地修改数量：", {{"数量", static_cast<int64_t>(answered.size())}});
  return std::move(*reread);
}

}  // namespace orvik
