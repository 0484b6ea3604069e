#include "script_download.h"

#include <fmt/format.h>

#include <algorithm>

#include "config/settings.h"
#include "core/process_values.h"
#include "log/logger.h"
#include "migration_lock.h"
#include "migration_source.h"
#include "net/file_download.h"
#include "net/rest_call.h"
#include "net/send_alert.h"
#include "store/accessor_on.h"
#include "store/gorp_version.h"
#include "util/folders.h"
#include "util/url_credentials.h"

namespace orvik {
namespace {

constexpr const char* kScriptFolderPath = "/db-migrate/sqls";
constexpr const char* kBackupFailed = "备份文件发生错误将无法继续下载";

// The scripts a range stands for: the declared number, or the listed entries when more.
int64_t ScriptsExpected(const DownloadSQL& range) {
  return std::max(range.SQLAmount, static_cast<int64_t>(range.Vers.size()));
}

}  // namespace

Result<DownloadSQLResponse> downloadSQLVers(const std::string& start, const std::string& end, bool debug) {
  const std::string path = "/api/sql/download?start=" + start + "&end=" + end;
  Logger.Info("下载数据库升级脚本 URL：" + UrlWithoutCredentials(RestBaseURL(debug) + path));
  auto body = RestSend(debug, Config.Deployment.RestToken, path);
  if (!body) {
    return Fail((body.error().requestBuilt ? "下载sql文件时取数据出错:" : "下载sql文件创建http request发生了错误:") +
                body.error().message);
  }
  // The range answer starts as a refusal (code -1): a reply that names no code stays one.
  auto reply = ParseRestReply(*body, -1);
  if (!reply) return Fail(fmt::format("下载sql文件解析body 发生了错误:{}", reply.error().message));
  return DownloadSQLResponse{reply->code, reply->msg, reply->data};
}

Result<void> backFile(const std::string& scriptFolder, const std::string& backupFolder) {
  if (auto moved = MoveDir(scriptFolder, backupFolder); !moved) return moved;
  return InitFileServer(scriptFolder);
}

bool httpDownLoad(const std::string& folder, const std::string& url) {
  if (url.empty()) {
    Logger.Error("更新脚本下载路径为空！");
    return false;
  }
  // A folder that cannot be made fails the download below, which reports it.
  (void)InitFileServer(folder);
  auto download = FileDownload::Create("." + folder, url);
  if (!download) {
    Logger.Error("开始下载更新脚本时出错", {{"错误", download.error().message}, {"文件", url}});
    return false;
  }
  // Two scripts of one range under the same name would leave one of them missing.
  download->KeepExisting();
  download->Limit({Config.Deployment.MaxDownloadBytes, Config.Deployment.MinFreeDiskBytes});
  Logger.Info(fmt::format("Downloading {}...\n", download->Url()));
  auto saved = download->Run();
  if (!saved) {
    Logger.Error("下载脚本时出错", {{"错误", saved.error().message}, {"文件", url}});
    return false;
  }
  Logger.Info(fmt::format("  {}\n", saved->statusLine));
  Logger.Info(fmt::format("Download saved to ./{} \n", saved->path));
  // The runner loads only script names: a file saved under another name would be counted as
  // downloaded yet never run. The callers put the previous script set back.
  if (!migration::IsScriptName(saved->path)) {
    Logger.Error("下载脚本时出错", {{"错误", "文件名不是.sql结尾：" + saved->path}, {"文件", url}});
    return false;
  }
  return true;
}

void downSQLFile(DbSession& db, const DownloadSQL& range) {
  std::lock_guard lock(MigrationLock());
  if (auto backed = backFile(kScriptFolder, kBackupFolder); !backed) {
    Logger.Error(kBackupFailed, {{"错误", backed.error().message}});
    return;
  }
  int64_t downloaded = 0;
  for (const SQLVers& script : range.Vers) {
    if (!httpDownLoad(kScriptFolderPath, script.URL)) break;
    ++downloaded;
  }
  // Recorded only when the folder holds exactly the listed and declared scripts.
  if (downloaded == static_cast<int64_t>(range.Vers.size()) && downloaded == range.SQLAmount) {
    if (!SaveDate(db, range)) (void)MoveDir(kBackupFolder, kScriptFolder);  // best effort, as below
    return;
  }
  Logger.Error("下载更新脚本出错 ", {{"开始版本", range.MinSQLVer},
                                     {"结束版本", range.MaxSQLVer},
                                     {"脚本数量", range.SQLAmount},
                                     {"失败数量", ScriptsExpected(range) - downloaded}});
  SendNotice(fmt::format("----下载更新脚本失败，租户：{} 分店:{} 脚本版本：{}", TenantLabel(), CurShopID,
                         range.MinSQLVer + "---" + range.MaxSQLVer));
  // Putting the kept scripts back is best effort: without a backup there is nothing to restore.
  (void)MoveDir(kBackupFolder, kScriptFolder);
}

GorpVersion LedgerRowFor(const DownloadSQL& range, const char* type) {
  GorpVersion row;
  row.Type = type;
  row.State = kLedgerNormal;
  row.UpdateVer = range.EndSoftVer;
  row.UpdateVerSum = range.EndSoftVerSum;
  row.MaxSQLVer = range.MaxSQLVer;
  row.MaxSQLVerSum = range.MaxSQLVerSum;
  row.MinSQLVer = range.MinSQLVer;
  row.MinSQLVerSum = range.MinSQLVerSum;
  row.SQLAmount = static_cast<int32_t>(range.SQLAmount);
  row.Datetime = LedgerNow();
  return row;
}

Result<void> SaveDate(DbSession& db, const DownloadSQL& range) {
  const auto ledger = AccessorOn<GorpVersion>(db);
  return ledger.Save(LedgerRowFor(range, kLedgerPending));
}

bool downSQLByUrl(const std::string& url) {
  if (auto backed = backFile(kScriptFolder, kBackupFolder); !backed) {
    Logger.Error(kBackupFailed, {{"错误", backed.error().message}});
    return false;
  }
  if (httpDownLoad(kScriptFolderPath, url)) return true;
  // Putting the kept scripts back is best effort: without a backup there is nothing to restore.
  (void)MoveDir(kBackupFolder, kScriptFolder);
  return false;
}

}  // namespace orvik
