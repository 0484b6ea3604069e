#include "save_sys_tem.h"

#include "rpc/rpc_conn.h"
#include "sync/update_system_table.h"
#include "util/detached_task.h"

namespace orvik {

void saveSysTem(DbSession& db, const std::string& version) {
  // Publishing is best effort on both sides; the next reached version publishes again.
  (void)db.Exec("update T_SYSTEM set F_VALUE = ? where F_ID = 'Version'", {version});
  std::shared_ptr<RpcChannel> channel = RPCConn.load();
  if (!channel) return;
  SynBaseTableClient client(channel);
  (void)UpdateSystemTableToServer("Version", version, client);
}

void StartSaveSysTem(DbSession& db, const std::string& version) {
  RunDetached([&db, version] { saveSysTem(db, version); });
}

}  // namespace orvik
