#include "migrate_server.h"

#include <chrono>

#include "migrate.h"
#include "store/client_app_version.h"
#include "update_date.h"

namespace orvik {
namespace {

void Reply(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

}  // namespace

void MigrateServer(const httplib::Request& req, httplib::Response& res) {
  if (req.method != "POST") return;
  const std::string& version = req.body;
  if (version.empty()) return Reply(res, 400, "版本不能为空！");

  ClientAppVersion packages;
  packages.Db = &Db;
  auto entry = packages.GetByKindAndVer(kKelvoServerKind, version);
  if (!entry || entry->UpdateVer != version) return Reply(res, 400, "版本验证错误！");

  if (!entry->UpdateDate.empty()) {
    std::optional<UpdateDate> due = ParseUpdateDate(entry->UpdateDate);
    if (due && !UpdateDatePassed(*due, std::chrono::system_clock::now()))
      return Reply(res, 400, "执行时间未到：" + UpdateDateText(*due));
  }

  if (auto migrated = Migrate(Db); !migrated) return Reply(res, 400, migrated.error().message);
  Reply(res, 200, "ok");
}

}  // namespace orvik
