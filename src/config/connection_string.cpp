/*
 * Builds the connection text in one private function, so the real and the masked form can differ
 * only in the password. Logging goes through the masked form, which keeps the password out of the
 * log.
 */
#include "config/connection_string.h"

#include "log/logger.h"

namespace orvik {
namespace {

std::string Format(const DbSettings& db, const std::string& password) {
  return "server=" + db.Server + ";user id=" + db.User + ";password=" + password + ";database=" + db.DbName +
         ";port=" + std::to_string(db.Port) + ";encrypt=disable";
}

}  // namespace

std::string ConnectionString(const DbSettings& db) { return Format(db, db.Password); }

std::string MaskedConnectionString(const DbSettings& db) { return Format(db, "******"); }

void LogConnectionInfo(const DbSettings& db) { Logger.Info("数据库连接信息:" + MaskedConnectionString(db)); }

}  // namespace orvik
