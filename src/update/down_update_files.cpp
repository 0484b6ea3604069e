#include "update/down_update_files.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/process_values.h"
#include "log/logger.h"
#include "store/client_app_version.h"
#include "store/record.h"
#include "update/check_file.h"
#include "update/package_queue.h"
#include "update/self_update.h"
#include "util/status_board.h"

namespace orvik {

void DownUpdateFiles(Database& db, bool isDebug, const std::string& tenantCode, const std::string& token) {
  auto offered = CheckFile(isDebug, tenantCode, token);
  if (!offered) {
    AgentStatus().PackagesChecked(Fail(offered.error()));
    Logger.Info("检测是否有更新文件出错：", {{"错误", offered.error().message}});
    return;
  }
  AgentStatus().PackagesChecked({});
  for (const ClientAppVersion& entry : *offered) {
    if (entry.Kind == kAgentKind) AgentStatus().AgentUpdateOffered(entry.UpdateVer, entry.UpdateDate);
  }
  if (!isDebug && CheckUpdateSelf(*offered)) {
    Logger.Info(fmt::format("Orvik 正在从版本：{} 升级到 版本：{} 之后将自动重启！", Version, ServerVer));
    return;
  }
  auto stored = SelectWhere<ClientAppVersion>(db, "");
  if (!stored) {
    Logger.Info("取本地数据库中版本列表出错：", {{"错误", stored.error().message}});
    return;
  }
  for (const ClientAppVersion& entry : *offered) {
    const bool present = std::any_of(stored->begin(), stored->end(), [&](const ClientAppVersion& row) {
      return row.Kind == entry.Kind && row.UpdateVer == entry.UpdateVer;
    });
    if (!present) QueueDownFile(db, entry);
  }
}

}  // namespace orvik
