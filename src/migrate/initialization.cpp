/*
 * Prepares the database and the folders for migrations at start-up. The ledger table comes first,
 * then a first current row built from the version in the system table, then the script folders,
 * and last the record table, made by an upward run. A later start leaves an existing current row
 * and record table as they are.
 */
#include "initialization.h"

#include "db_migrate.h"
#include "log/logger.h"
#include "store/accessor_on.h"
#include "store/gorp_version.h"
#include "store/system_table.h"
#include "util/folders.h"
#include "util/version_sum.h"

namespace orvik {

bool DebugMigrate = false;

namespace {

constexpr const char* kLedgerInitFailed = "初始化升级表失败：";

void MakeFirstCurrentRow(Database& db, const GorpVersion& ledger) {
  const auto system = AccessorOn<System>(db);
  auto value = system.GetValueByID("Version");
  if (!value) Logger.Fatal("获取不到版本信息");
  std::string version = CheckVer(*value, ".");
  if (version.empty()) Logger.Fatal("获取不到版本信息,请检查system表中版本配置");

  GorpVersion current;
  current.Type = kLedgerCurrent;
  current.State = kLedgerNormal;
  current.UpdateVer = version;
  // Downgrade compares this sum with that of its target and goes on only when the target's is
  // lower.
  current.UpdateVerSum = CreateVersum(version, ".", 3);
  current.Datetime = LedgerNow();
  if (auto saved = ledger.Save(current); !saved) Logger.Fatal(kLedgerInitFailed + saved.error().message);
  Logger.Info("初始化升级表成功： 当前程序版本：" + version);
}

}  // namespace

void Initialization(Database& db) {
  const auto ledger = AccessorOn<GorpVersion>(db);
  // Without the ledger table nothing below could work.
  if (auto created = ledger.InitTable(); !created) Logger.Fatal(kLedgerInitFailed + created.error().message);
  // Only not-found leads to a new row: after another read error a current row may well exist.
  if (auto current = ledger.GetByType(kLedgerCurrent); !current && current.error().IsNotFound()) {
    MakeFirstCurrentRow(db, ledger);
  }

  for (const char* folder : {"/db-migrate/sqls", "/db-migrate/back"}) {
    if (auto made = InitFileServer(folder); !made)
      Logger.Fatal("初始化脚本文件夹失败：", {{"错误", made.error().message}, {"文件夹", folder}});
  }

  auto recordTable = db.QueryRows("SELECT count(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = 'gorp_migrations'");
  // A failed count falls through to the run, whose create statement tests for the table itself.
  if (recordTable && !recordTable->rows.empty() && recordTable->rows[0][0].AsInt64().value_or(0) > 0) return;

  // "./db-migrate" holds only the two folders: the run makes the record table and nothing else.
  DBMigrate run{&db, "GO", false, "./db-migrate", "mssql"};
  if (auto ran = run.Run(); !ran) Logger.Fatal("初始化脚本执行表失败！ " + ran.error().message);
  Logger.Info("初始化脚本执行表成功");
}

}  // namespace orvik
