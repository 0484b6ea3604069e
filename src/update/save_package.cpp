/*
 * Writes a package's record as an update or an insert, depending on whether a row of its kind is
 * found. The outcome goes to the log or the notice chat, then the callback runs, and the caller
 * gets the row or the error last.
 */
#include "update/save_package.h"

#include <fmt/format.h>

#include "config/settings.h"
#include "core/process_values.h"
#include "log/logger.h"
#include "net/send_alert.h"
#include "store/accessor_on.h"

namespace orvik {
namespace {

// An absent date is stored as null, not as an empty text the column cannot take.
DbArg DateArg(const std::string& date) { return date.empty() ? DbArg(nullptr) : DbArg(date); }

Result<void> Insert(Database& db, const ClientAppVersion& row) {
  auto done = db.Exec(
      "INSERT INTO client_app_version (uid,client_uid,kind,update_ver,update_url,update_date,check_sum,update_message) "
      "VALUES (?,?,?,?,?,?,?,?)",
      {row.UID, row.ClientUID, row.Kind, row.UpdateVer, row.UpdateURL, DateArg(row.UpdateDate), row.CheckSum,
       row.UpdateMessage});
  if (!done) return std::unexpected(done.error());
  return {};
}

// Leaves client_uid and kind as they are stored; the row is picked by its uid alone.
Result<void> Update(Database& db, const ClientAppVersion& row) {
  auto done = db.Exec(
      "UPDATE client_app_version SET update_ver=?,update_url=?,update_date=?,check_sum=?,update_message=? "
      "WHERE uid=?",
      {row.UpdateVer, row.UpdateURL, DateArg(row.UpdateDate), row.CheckSum, row.UpdateMessage, row.UID});
  if (!done) return std::unexpected(done.error());
  return {};
}

void LogSaveFailure(const Error& error, const std::string& storedPath) {
  Logger.Error(fmt::format("保存升级信息到数据库错误{} 文件名:{}", error.message, storedPath));
}

}  // namespace

Result<ClientAppVersion> Save(Database& db, const ClientAppVersion& entry, const std::string& storedPath,
                              const FuncCall& callback) {
  auto found = AccessorOn<ClientAppVersion>(db).GetByKind(entry.Kind);
  // Not found is the normal case for the first package of a kind and leads to the insert below.
  // After any other error it is unknown whether a row exists, and an insert could add a second one
  // for the kind.
  if (!found && !found.error().IsNotFound()) {
    // The caller runs as a detached task; without this entry the failure would go unseen.
    LogSaveFailure(found.error(), storedPath);
    return std::unexpected(found.error());
  }
  // Starting from the stored row keeps its uid, which Update needs to find it, and its client_uid;
  // the entry's own values for these count only for a new row.
  ClientAppVersion row = found ? *found : entry;
  // A plain pointer, so the returned row must not be used through it once db is gone.
  row.Db = &db;
  row.UpdateVer = entry.UpdateVer;
  row.UpdateDate = entry.UpdateDate;
  row.CheckSum = entry.CheckSum;
  row.UpdateMessage = entry.UpdateMessage;
  // The slash is added here: a storedPath of "file/3.2.0/a.zip" gives HTTPPort followed by
  // "/file/3.2.0/a.zip", so storedPath should come without a leading one.
  row.UpdateURL = Config.SyncConfig.HTTPPort + "/" + storedPath;
  Result<void> written = found ? Update(db, row) : Insert(db, row);
  if (!written) {
    LogSaveFailure(written.error(), storedPath);
  } else {
    SendAlert(Config.Deployment.NoticeChatID, fmt::format("----下载升级包成功，租户：{} 分店:{} 文件：{}", TenantLabel(),
                                                          CurShopID, storedPath));
  }
  // Reached after a failed write too, so a callback cannot take the call as proof that the row is
  // stored.
  if (callback) callback(db, row);
  if (!written) return std::unexpected(written.error());
  return row;
}

}  // namespace orvik
