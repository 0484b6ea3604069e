#include "migrate_server.h"

#include <fmt/format.h>

#include "config/settings.h"
#include "core/process_values.h"
#include "log/logger.h"
#include "migrate.h"
#include "migrate_caller.h"
#include "migrate_request.h"
#include "store/accessor_on.h"
#include "net/send_alert.h"
#include "store/client_app_version.h"

namespace orvik {
namespace {

void Reply(HttpResponse& res, int status, const std::string& text) {
  res.status = status;
  res.SetHeader("X-Content-Type-Options", "nosniff");
  res.SetContent(text + "\n", "text/plain; charset=utf-8");
}

std::optional<ServerPackage> StoredServerPackage(const std::string& version) {
  const auto packages = AccessorOn<ClientAppVersion>(Db);
  auto entry = packages.GetByKindAndVer(kKelvoServerKind, version);
  // A failed read and an absent package look the same to the caller, and both end as a refused
  // version.
  if (!entry) return std::nullopt;
  return ServerPackage{entry->UpdateVer, entry->UpdateDate};
}

void ReportUnreadableDate(const std::string& version, const std::string& updateDate) {
  Logger.Error("KELVO升级包的执行时间无法识别，不执行脚本迁移", {{"版本", version}, {"日期", updateDate}});
  SendNotice(fmt::format("KELVO升级包的执行时间无法识别，不执行脚本迁移，租户：{} 分店:{} 版本：{} 日期：{}", TenantLabel(),
                         CurShopID, version, updateDate));
}

}  // namespace

void MigrateServer(const HttpRequest& req, HttpResponse& res) {
  if (!MigrateCallerAllowed(req.remoteAddress, Config.Deployment.MigrateAllowedAddresses)) {
    Logger.Error("拒绝了来自其他地址的迁移请求", {{"地址", req.remoteAddress}});
    return Reply(res, 403, "此地址不允许调用迁移接口！");
  }
  if (req.method != "POST") return;
  if (auto refusal = MigrateRefusal(req.body, StoredServerPackage, std::chrono::system_clock::now())) {
    if (refusal->unreadableDate) ReportUnreadableDate(req.body, *refusal->unreadableDate);
    return Reply(res, refusal->status, refusal->text);
  }
  if (auto migrated = Migrate(Db); !migrated) return Reply(res, 400, migrated.error().message);
  Reply(res, 200, "ok");
}

}  // namespace orvik
