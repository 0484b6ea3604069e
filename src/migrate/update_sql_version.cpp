#include "update_sql_version.h"

#include <fmt/format.h>

#include <optional>

#include "core/process_values.h"
#include "initialization.h"
#include "ledger_rotation.h"
#include "log/logger.h"
#include "migration_lock.h"
#include "net/send_alert.h"
#include "save_sys_tem.h"
#include "script_download.h"
#include "store/accessor_on.h"
#include "store/client_app_version.h"
#include "util/detached_task.h"
#include "util/folders.h"
#include "util/status_board.h"
#include "util/value_text.h"
#include "util/version_sum.h"

namespace orvik {
namespace {

constexpr const char* kDownloadFailed = "下载更新脚本发生了异常：";

// What is left to do once the offered version is found newer.
void PrepareUpgrade(Database& db, const GorpVersion& current, const std::string& offered) {
  auto response = downloadSQLVers(current.UpdateVer, offered, DebugMigrate);
  if (!response) {
    Logger.Error(kDownloadFailed, {{"错误", response.error().message}});
    SendNotice(fmt::format("----下载更新脚本发生了异常：{}，租户：{} 分店:{} 请及时处理！", response.error().message,
                           TenantLabel(), CurShopID));
    return;
  }
  if (response->Code != 0) {
    Logger.Error(kDownloadFailed, {{"错误", response->Msg}});
    return;
  }
  const std::string text = String(response->Data);
  if (text.empty()) {
    Logger.Error("脚本下载成功 ！但是返回数据缺为空！可能 localUtil.String 这个函数存在解析错误");
    return;
  }
  Result<DownloadSQL> range = ParseDownloadSQLText(text);
  if (!range) {
    Logger.Error("脚本下载信息转换成DownloadSQL！发生了错误：", {{"错误", range.error().message}});
    return;
  }
  // A range that declares scripts but lists none goes to the download too, which refuses it:
  // moving the ledger without them would let a later downgrade revert the previous set.
  if (!range->Vers.empty() || range->SQLAmount != 0) {
    RunDetached([&db, range = *range] { downSQLFile(db, range); });
    return;
  }
  Logger.Info("本地更新未发现需要升级的脚本", {{"当前版本", current.UpdateVer}, {"升级版本", offered}});
  RunDetached([&db, current, range = *range] {
    std::lock_guard lock(MigrationLock());
    noMigrateAutoUp(db, current, range);
  });
}

}  // namespace

void UpdateSQLVerion(Database& db) {
  std::lock_guard lock(MigrationLock());
  const auto packages = AccessorOn<ClientAppVersion>(db);
  auto offeredEntry = packages.GetByKind(kKelvoServerKind);
  // A failed read is reported like a missing entry: it must not look like an offer of no version.
  if (!offeredEntry) {
    // No package for the KELVO server is the usual state, not a failure of the update job.
    std::optional<NormalStateEntries> usual;
    if (offeredEntry.error().IsNotFound()) usual.emplace();
    Logger.Error("当前没有需要更新的脚本信息", {{"错误", offeredEntry.error().message}});
    return;
  }
  const std::string offered = offeredEntry->UpdateVer;

  const auto ledger = AccessorOn<GorpVersion>(db);
  auto current = ledger.GetByType(kLedgerCurrent);
  if (!current && current.error().IsNotFound()) {
    Logger.Error("当前软件版本记录不存在", {{"错误", "可能初始化错误！"}});
    return;
  }
  if (!current) {
    Logger.Error(current.error().message);
    return;
  }
  if (current->State != kLedgerNormal) {
    SendNotice(fmt::format("----客户本地库版本状态异常：{}，租户：{} 分店:{} 请及时处理！", current->State,
                           TenantLabel(), CurShopID));
    return;
  }
  if (current->UpdateVer == offered) return;

  auto pending = ledger.GetByType(kLedgerPending);
  const bool noPending = !pending && pending.error().IsNotFound();
  if (pending && pending->UpdateVer == offered) return;

  if (CreateVersum(offered, ".", 3) > current->UpdateVerSum) return PrepareUpgrade(db, *current, offered);

  if (current->SQLAmount == 0) {
    auto last = ledger.GetByType(kLedgerPrevious);
    if (last && last->UpdateVer == offered) return noMigrateAutoDown(db, *last, current->UpdateVer);
  }
  Logger.Info("发现需要降级的版本！kelvo重启将提示降级！", {{"当前版本", current->UpdateVer}, {"降级版本", offered}});
  if (noPending) return;
  // A BEF row left behind is deleted by the next check that finds it.
  (void)ledger.DelByType(kLedgerPending);
  // The folder goes back to the set the CUR row was reached with.
  (void)MoveDir(kBackupFolder, kScriptFolder);
}

void noMigrateAutoUp(Database& db, const GorpVersion& current, const DownloadSQL& range) {
  StartSaveSysTem(db, range.EndSoftVer);
  const GorpVersion reached = LedgerRowFor(range, kLedgerCurrent);

  auto transaction = db.Begin();
  if (!transaction) return;
  GorpVersion previous = current;
  previous.Type = kLedgerPrevious;
  if (!RotateLedger(**transaction, {kLedgerPending}, {previous, reached})) return;
  SendNotice(fmt::format("----软件版本升级成功。 ，租户：{} 分店:{}  升级版本： {}  无升级脚本", TenantLabel(),
                         CurShopID, current.UpdateVer + "-->" + range.EndSoftVer));
}

void noMigrateAutoDown(Database& db, const GorpVersion& last, const std::string& currentVersion) {
  StartSaveSysTem(db, last.UpdateVer);
  auto transaction = db.Begin();
  if (!transaction) return;
  GorpVersion reached = last;
  reached.Type = kLedgerCurrent;
  reached.State = kLedgerNormal;
  reached.SQLAmount = 0;
  if (!RotateLedger(**transaction, {kLedgerCurrent, kLedgerPrevious}, {reached})) return;
  SendNotice(fmt::format("----软件版本降级成功。 ，租户：{} 分店:{}  降级版本： {}  无降级脚本", TenantLabel(),
                         CurShopID, currentVersion + "-->" + last.UpdateVer));
}

}  // namespace orvik
