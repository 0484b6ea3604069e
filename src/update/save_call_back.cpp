/*
 * Logs the row it is handed and, for the KELVO server kind only, goes on to the schema update on
 * the same database.
 */
#include "update/save_call_back.h"

#include "log/logger.h"
#include "migrate/update_sql_version.h"

namespace orvik {

void SaveCallBack(Database& db, const ClientAppVersion& row) {
  Logger.Info("下载成功回调信息触发 " + row.Kind + " 版本号：" + row.UpdateVer);
  if (row.Kind != kKelvoServerKind) return;
  Logger.Info("发现新的KELVO更新 回调通知 开始更新脚本信息");
  UpdateSQLVerion(db);
}

}  // namespace orvik
