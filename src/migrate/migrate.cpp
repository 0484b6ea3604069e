/*
 * Moves the schema to the offered server version and keeps the ledger in step. Migrate checks the
 * offered package and the current row, and saveMigrate picks the direction by the pending row.
 * Upgrade and Downgrade run the scripts through migrateRun and only afterwards open the
 * transaction that rotates the rows. A failed run is recorded too, as an abnormal current row.
 * Migrate takes the lock; the functions it calls here do not, so another caller must already hold
 * it.
 */
#include "migrate.h"

#include <fmt/format.h>

#include "config/settings.h"
#include "core/process_values.h"
#include "db_migrate.h"
#include "log/logger.h"
#include "migration_lock.h"
#include "net/send_alert.h"
#include "save_sys_tem.h"
#include "script_download.h"
#include "store/client_app_version.h"
#include "util/version_sum.h"

namespace orvik {
namespace {

constexpr const char* kScriptsNotReady = "脚本迁移失败！ 脚本未准备就绪 请检查";

void Notice(const std::string& text) { SendAlert(Config.Deployment.NoticeChatID, text); }

// Saves the rows through the transaction, then commits; on a failed save the transaction is
// rolled back and the rollback's error wins over the save's.
Result<void> SaveAndCommit(DbTransaction& transaction, const std::vector<GorpVersion>& rows) {
  GorpVersion ledger;
  ledger.Db = &transaction;
  for (const GorpVersion& row : rows) {
    if (auto saved = ledger.Save(row); !saved) {
      if (auto rolledBack = transaction.Rollback(); !rolledBack) return rolledBack;
      return saved;
    }
  }
  return transaction.Commit();
}

Result<void> Upgrade(Database& db, const GorpVersion& current, const GorpVersion& pending, const std::string& target) {
  // The pending scripts lead to one version, so another target is refused before anything runs.
  // The empty row saveMigrate passes after a failed read matches no named version either.
  if (pending.UpdateVer != target) return Fail(kScriptsNotReady);
  // The scripts run outside the transaction below, so those finished before a failure stay
  // applied. The result is kept for later because the ledger must record it either way.
  Result<void> run = migrateRun(db, false);

  auto transaction = db.Begin();
  if (!transaction) return std::unexpected(transaction.error());
  GorpVersion ledger;
  ledger.Db = transaction->get();
  (void)ledger.DelByType(kLedgerPrevious);
  (void)ledger.DelByType(kLedgerPending);
  // With 1.2.0 current and 1.3.0 pending, the ledger ends with 1.2.0 as previous and 1.3.0 as
  // current even after a failed run; the state and message show the difference.
  GorpVersion previous = current;
  previous.Type = kLedgerPrevious;
  GorpVersion reached = pending;
  reached.Type = kLedgerCurrent;
  reached.State = kLedgerNormal;
  if (!run) {
    reached.ErrMsg = "执行脚本升级发生异常:" + run.error().message;
    reached.State = kLedgerAbnormal;
  } else {
    StartSaveSysTem(db, pending.UpdateVer);
  }
  if (auto written = SaveAndCommit(**transaction, {previous, reached}); !written) return written;

  const std::string versions = current.UpdateVer + "-->" + target;
  const std::string scripts = pending.MinSQLVer + "-->" + pending.MaxSQLVer;
  if (!run) {
    Notice(fmt::format("----软件脚本升级失败。 ，租户：{} 分店:{}  升级版本： {}   升级脚本：{}  异常信息： {}", TenantLabel(),
                       CurShopID, versions, scripts, run.error().message));
    return run;
  }
  Notice(fmt::format("----软件脚本升级成功。 ，租户：{} 分店:{}  升级版本： {}  升级脚本：{} ", TenantLabel(), CurShopID,
                     versions, scripts));
  return {};
}

Result<void> Downgrade(Database& db, const GorpVersion& current, const std::string& target) {
  // An upgrade target without a pending row lands here as well and is told that its scripts are
  // not ready.
  if (CreateVersum(target, ".", 3) >= current.UpdateVerSum) return Fail(kScriptsNotReady);
  GorpVersion ledger;
  ledger.Db = &db;
  auto last = ledger.GetByType(kLedgerPrevious);
  if (!last && last.error().IsNotFound()) return Fail("无法完成脚本降级处理！ 上次版本记录已不存在");
  if (!last) return std::unexpected(last.error());
  if (last->UpdateVer != target) {
    Notice(fmt::format("----软件无法进行降级处理，本次降级和升级前版本不匹配。 ，租户：{} 分店:{}  升级前版本： {}   本次版本{} ",
                       TenantLabel(), CurShopID, last->UpdateVer, target));
    return Fail("本次降级版本和上次升级版本不匹配！  上次版本：" + last->UpdateVer + " 本次降级：" + target);
  }
  Result<void> run;
  // Without scripts in the last upgrade there is nothing to revert, and the untouched run counts
  // as a success.
  if (current.SQLAmount > 0) run = migrateRun(db, true);

  auto transaction = db.Begin();
  if (!transaction) return std::unexpected(transaction.error());
  GorpVersion inTransaction;
  inTransaction.Db = transaction->get();
  (void)inTransaction.DelByType(kLedgerCurrent);
  (void)inTransaction.DelByType(kLedgerPrevious);
  // The previous row becomes current and no new previous row is saved, so a second downgrade in a
  // row finds none and is refused.
  GorpVersion reached = *last;
  reached.Type = kLedgerCurrent;
  reached.State = kLedgerNormal;
  if (!run) {
    reached.ErrMsg = "执行脚本降级发生异常:" + run.error().message;
    reached.State = kLedgerAbnormal;
  } else {
    // Zero makes a later downgrade that starts from this row skip the script run.
    reached.SQLAmount = 0;
    StartSaveSysTem(db, last->UpdateVer);
  }
  if (auto written = SaveAndCommit(**transaction, {reached}); !written) return written;

  const std::string versions = current.UpdateVer + "-->" + target;
  // The range comes from the current row, since the scripts reverted are those that led to it.
  const std::string scripts = current.MinSQLVer + "-->" + current.MaxSQLVer;
  if (!run) {
    Notice(fmt::format("----软件脚本降级失败。 ，租户：{} 分店:{}  降级版本： {}   降级脚本：{}  异常信息： {}", TenantLabel(),
                       CurShopID, versions, scripts, run.error().message));
    return run;
  }
  Notice(fmt::format("----软件脚本降级成功。 ，租户：{} 分店:{}  降级版本： {}  降级脚本：{} ", TenantLabel(), CurShopID,
                     versions, scripts));
  return {};
}

}  // namespace

Result<void> migrateRun(Database& db, bool down) {
  // An empty record makes every script in the folder pending, and keeps ids of an earlier set from
  // failing the run as unknown. A downgrade needs the records to find its starting point.
  if (!down) (void)db.Exec("delete from gorp_migrations");
  DBMigrate run{&db, "GO", down, kScriptFolder, "mssql"};
  auto ran = run.Run();
  if (!ran) Logger.Error("执行脚本迁移 发生错误：" + ran.error().message);
  return ran;
}

Result<void> saveMigrate(Database& db, const GorpVersion& current, const std::string& target) {
  GorpVersion ledger;
  ledger.Db = &db;
  auto pending = ledger.GetByType(kLedgerPending);
  // Only not-found means downgrade. Any other read error goes to Upgrade with an empty row, so
  // that a failed read cannot revert the schema.
  if (pending || !pending.error().IsNotFound()) return Upgrade(db, current, pending.value_or(GorpVersion{}), target);
  return Downgrade(db, current, target);
}

Result<void> Migrate(Database& db) {
  std::lock_guard lock(MigrationLock());
  ClientAppVersion packages;
  packages.Db = &db;
  auto offered = packages.GetByKind(kKelvoServerKind);
  if (!offered && offered.error().IsNotFound()) return Fail("本地未发现需要更新的程序！");
  if (!offered) return std::unexpected(offered.error());

  GorpVersion ledger;
  ledger.Db = &db;
  auto current = ledger.GetByType(kLedgerCurrent);
  if (!current && current.error().IsNotFound()) {
    Notice(fmt::format("----软件版本记录不存在！无法自动升级，检查是否初始化错误。 ，租户：{} 分店:{} 请及时处理！",
                       TenantLabel(), CurShopID));
    return Fail("当前库版本记录不存在！ 请重启本地服务器Orvik 进行初始化");
  }
  if (!current) return std::unexpected(current.error());
  // An abnormal row blocks further migrations until its state is set back, as ExecSqlFile does
  // after a successful run.
  if (current->State != kLedgerNormal) return Fail(current->ErrMsg);
  if (current->UpdateVer == offered->UpdateVer) return {};
  return saveMigrate(db, *current, offered->UpdateVer);
}

}  // namespace orvik
