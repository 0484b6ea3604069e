/*
 * Sends one id and value in a single call and gives a call error back to the caller; the reply's
 * text decides only whether success is logged.
 */
#include "sync/update_system_table.h"

#include "log/logger.h"

namespace orvik {

Result<void> UpdateSystemTableToServer(const std::string& id, const std::string& value, SynBaseTableClient& client) {
  synpb::SystemMsg request;
  request.set_id(id);
  request.set_value(value);
  auto reply = client.UpdateSystemTableToServer(request);
  if (!reply) {
    Logger.Error("设置系统参数出错" + reply.error().message);
    return std::unexpected(reply.error());
  }
  if (reply->message() == "ok") Logger.Info("设置系统参数成功");
  return {};
}

}  // namespace orvik
