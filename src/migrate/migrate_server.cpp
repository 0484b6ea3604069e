/*
 * Answers a migration request in steps: MigrateRefusal checks the posted version and the stored
 * date, Migrate does the work within the same call, and Reply writes the outcome. Refusals and
 * failed migrations both answer 400 with their message.
 */
#include "migrate_server.h"

#include <fmt/format.h>

#include "config/settings.h"
#include "core/process_values.h"
#include "log/logger.h"
#include "migrate.h"
#include "migrate_request.h"
#include "store/accessor_on.h"
#include "net/send_alert.h"
#include "store/client_app_version.h"

namespace orvik {
namespace {

void Reply(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(text + "\n", "text/plain; charset=utf-8");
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

void MigrateServer(const httplib::Request& req, httplib::Response& res) {
  if (req.method != "POST") return;
  if (auto refusal = MigrateRefusal(req.body, StoredServerPackage, std::chrono::system_clock::now())) {
    if (refusal->unreadableDate) ReportUnreadableDate(req.body, *refusal->unreadableDate);
    return Reply(res, refusal->status, refusal->text);
  }
  // Migrate reads the offered version from the database itself; the posted one serves only the
  // checks above.
  if (auto migrated = Migrate(Db); !migrated) return Reply(res, 400, migrated.error().message);
  Reply(res, 200, "ok");
}

}  // namespace orvik
