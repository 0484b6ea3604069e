#include "migrate_server.h"

#include "migrate.h"
#include "migrate_request.h"
#include "store/accessor_on.h"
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
  if (!entry) return std::nullopt;
  return ServerPackage{entry->UpdateVer, entry->UpdateDate};
}

}  // namespace

void MigrateServer(const httplib::Request& req, httplib::Response& res) {
  if (req.method != "POST") return;
  if (auto refusal = MigrateRefusal(req.body, StoredServerPackage, std::chrono::system_clock::now())) {
    return Reply(res, refusal->status, refusal->text);
  }
  if (auto migrated = Migrate(Db); !migrated) return Reply(res, 400, migrated.error().message);
  Reply(res, 200, "ok");
}

}  // namespace orvik
