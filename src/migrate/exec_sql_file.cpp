/*
 * Applies one downloaded script set under the migration lock: the current ledger row is read
 * first, the scripts are fetched and run upwards, the kept folder is moved back, and only a
 * successful run rewrites the ledger.
 */
#include "exec_sql_file.h"

#include "ledger_rotation.h"
#include "migrate.h"
#include "migration_lock.h"
#include "script_download.h"
#include "store/accessor_on.h"
#include "store/gorp_version.h"
#include "util/folders.h"

namespace orvik {

Result<void> ExecSqlFile(const std::string& url, Database& db) {
  std::lock_guard lock(MigrationLock());
  const auto ledger = AccessorOn<GorpVersion>(db);
  auto current = ledger.GetByType(kLedgerCurrent);
  if (!current && current.error().IsNotFound()) return Fail("客户库版本初始化存在错误，无法执行脚本");
  if (!current) return std::unexpected(current.error());

  if (!downSQLByUrl(url)) return Fail("脚本下载失败！");
  // The result is held until the folder has been moved back, so a failed run gets that step too.
  Result<void> run = migrateRun(db, false);
  // Putting the kept scripts back is best effort: without a backup there is nothing to restore.
  (void)MoveDir(kBackupFolder, kScriptFolder);
  if (!run) return run;

  auto transaction = db.Begin();
  if (!transaction) return std::unexpected(transaction.error());
  GorpVersion repaired = *current;
  repaired.State = kLedgerNormal;
  repaired.ErrMsg = "脚本任务执行成功！";
  return RotateLedger(**transaction, {kLedgerPrevious}, {repaired});
}

}  // namespace orvik
