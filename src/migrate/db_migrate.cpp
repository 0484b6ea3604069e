/*
 * Hands one run's settings to the script runner and turns its outcome into a Result, after storing
 * the separator process-wide, because script parsing reads it from there and not from a parameter.
 */
#include "db_migrate.h"

#include "log/logger.h"
#include "migration_exec.h"
#include "migration_script.h"

namespace orvik {

Result<void> DBMigrate::Run() const {
  migration::SetLineSeparator(LineSeparator);
  const std::string direction = IsDownDir ? "降级" : "升级";
  migration::MigrationOutcome outcome = migration::ExecMigrations(
      *Db, Driver, MigrateDir, IsDownDir ? migration::Direction::Down : migration::Direction::Up);
  if (outcome.error) return Fail("脚本" + direction + "发生错误: " + outcome.error->message);
  StdLog("脚本" + direction + "完成！ 影响脚本数量:  " + std::to_string(outcome.applied));
  return {};
}

}  // namespace orvik
