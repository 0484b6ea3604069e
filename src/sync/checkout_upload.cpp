#include "sync/checkout_upload.h"

#include <fmt/format.h>

#include "log/logger.h"
#include "store/accessor_on.h"
#include "store/checkout.h"
#include "store/syn_base_table.h"
#include "sync/send_all.h"
#include "util/status_board.h"

namespace orvik {

Result<std::vector<CheckOutMsg>> GetSyncCheckOutMsgList(DbSession& db, const RunToken& run) {
  const SQLCheckOut bills = AccessorOn<SQLCheckOut>(db);
  auto claimed = bills.GetNeedUploadCount();
  if (!claimed) return Fail(fmt::format("读取需要上传的帐单数出错！{}", claimed.error().message));
  // A batch left claimed by an earlier run goes again before any new bill is claimed.
  if (*claimed == 0) {
    // New bills are the current run's to claim; a superseded run that woke up leaves them.
    if (!run.IsCurrent()) return Fail(kCheckOutRunSuperseded);
    if (auto claim = bills.SetSyncData(); !claim) {
      return Fail(fmt::format("设置需要上传的帐单数出错！{}", claim.error().message));
    }
  }
  auto batch = bills.GetNeedSyncData();
  if (!batch) return std::unexpected(batch.error());

  // The whole batch is read at once, one query per table: one bill that cannot be built holds it
  // back whole.
  auto messages = GetCheckOutMsgs(db, *batch);
  if (!messages) return Fail(fmt::format("生成结账脚本出错！{}", messages.error().message));
  return messages;
}

Result<void> SyncCheckOutToServer(DbSession& db, SynBaseTableClient& client, const RunToken& run) {
  auto batch = GetSyncCheckOutMsgList(db, run);
  if (!batch) return std::unexpected(batch.error());
  if (batch->empty()) return {};
  // The current run sends a batch left claimed: a superseded run that woke up would send it twice.
  if (!run.IsCurrent()) return Fail(kCheckOutRunSuperseded);

  auto stream = client.SyncCheckOutToServer();
  const bool allSent = SendAll(stream, *batch);
  auto reply = stream.Finish();
  if (!reply) return Fail(fmt::format("同步结帐表到服务器时返回值出错:{}", reply.error().message));
  if (reply->message() != "ok") return Fail(fmt::format("同步账单到服务器失败，返回值不为ok: {} ", reply->message()));
  // An "ok" cannot stand for bills that never left the shop.
  if (!allSent) return Fail("同步账单到服务器失败，有账单未发送成功");

  Logger.Info("-------同步结帐表到服务器成功------", {{"数量", static_cast<int64_t>(batch->size())}});
  if (auto noted = AccessorOn<SynBaseTable>(db).SetMaxVersion("T_CHECKOUT", 0); !noted) {
    Logger.Error("更新T_Syn_BaseTable变更记录号时出错:" + noted.error().message);
  }
  // Only the bills this stream carried: another run may have claimed more since they were read.
  std::vector<std::string> sent;
  sent.reserve(batch->size());
  for (const CheckOutMsg& bill : *batch) sent.push_back(bill.id());
  if (auto marked = AccessorOn<SQLCheckOut>(db).SetUploadEnd(sent); !marked) {
    return Fail(fmt::format("设置账单完成标识时出错:{}", marked.error().message));
  }
  AgentStatus().BillsUploaded(static_cast<int64_t>(sent.size()));
  return {};
}

}  // namespace orvik
