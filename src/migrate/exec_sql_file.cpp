#include "exec_sql_file.h"

#include "migrate.h"
#include "migration_lock.h"
#include "script_download.h"
#include "store/gorp_version.h"
#include "util/folders.h"

namespace orvik {

Result<void> ExecSqlFile(const std::string& url, Database& db) {
  std::lock_guard lock(MigrationLock());
  GorpVersion ledger;
  ledger.Db = &db;
  auto current = ledger.GetByType(kLedgerCurrent);
  if (!current && current.error().IsNotFound()) return Fail("客户库版本初始化存在错误，无法执行脚本");
  if (!current) return std::unexpected(current.error());

  if (!downSQLByUrl(url)) return Fail("脚本下载失败！");
  Result<void> run = migrateRun(db, false);
  (void)MoveDir(kBackupFolder, kScriptFolder);
  if (!run) return run;

  auto transaction = db.Begin();
  if (!transaction) return std::unexpected(transaction.error());
  GorpVersion inTransaction;
  inTransaction.Db = transaction->get();
  (void)inTransaction.DelByType(kLedgerPrevious);
  GorpVersion repaired = *current;
  repaired.State = kLedgerNormal;
  repaired.ErrMsg = "脚本任务执行成功！";
  if (auto saved = inTransaction.Save(repaired); !saved) {
    if (auto rolledBack = (*transaction)->Rollback(); !rolledBack) return rolledBack;
    return saved;
  }
  return (*transaction)->Commit();
}

}  // namespace orvik
