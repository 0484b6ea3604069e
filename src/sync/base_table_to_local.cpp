#include "sync/base_table_to_local.h"

#include <fmt/format.h>

#include <thread>

#include "core/process_values.h"
#include "log/logger.h"
#include "store/accessor_on.h"
#include "store/update_insert_local_db.h"
#include "sync/catalogue_table_message.h"
#include "sync/syn_handle_error.h"
#include "sync/table_pause.h"
#include "util/bounded_queue.h"
#include "util/detached_task.h"
#include "util/status_board.h"

namespace orvik {

namespace {

constexpr const char* kReadTablesFailed = "取所有需要同步的基础表信息出错：";

struct Download {
  bool received = false;  // at least one message arrived
  Result<void> ended;     // how the stream ended: a failure means only a part arrived
  Result<std::string> applied;
};

// Rows received and not yet applied: enough to keep receiving while a chunk is applied, few
// enough that a table never piles up in memory. Over a WAN the receive window carries the rest;
// a longer queue drains it in bursts that make the bandwidth probe grow it further (at a 50 ms
// round trip 2,000 rows held 25-37 MiB, 500 rows mostly 14-20 MiB, at the same speed).
constexpr size_t kReceivedRowsWaiting = kApplyChunkRows / 2;

// Applies the stream as it arrives. Rows are received on a thread of their own while the chunk
// before them is applied, so that the server need not wait for the shop's database, nor the shop
// for the server.
Download ReceiveAndApply(DbSession& db, SynBaseTableClient& client, const SynBaseTable& row) {
  ServerRowsApplier applier(db, row.SysChangeVersion == -1);
  auto stream = client.SyncToClient(CatalogueTableMessage(row));
  BoundedQueue<BaseSqlMsg> received(kReceivedRowsWaiting);
  std::thread receiver([&] {
    for (BaseSqlMsg message; stream.Read(&message);) {
      if (!received.Push(std::move(message))) break;
    }
    received.Close();
  });
  Result<void> applied;
  while (auto message = received.Pop()) {
    if (applied = applier.Add(std::move(*message)); !applied) break;
  }
  if (!applied) {
    // The rest is of no use: the server stops sending and the receiver comes back.
    received.Close();
    stream.Cancel();
  }
  receiver.join();

  Download download;
  if (applied) download.ended = stream.Finish();
  download.received = applier.Started();
  if (!applied) {
    download.applied = std::unexpected(applied.error());
  } else if (download.received) {
    download.applied = applier.Finish(download.ended.has_value());
  }
  AgentStatus().RowsDownloaded(applier.RowsApplied());
  return download;
}

void StartRepair(DbSession& db, const Error& error, const std::shared_ptr<SynBaseTableClient>& client) {
  // The session is captured by reference and must outlive the detached task. The error, the client
  // pointer, the tenant label and the shop id are copied in, the last two as they are when the
  // repair starts.
  RunDetached([&db, error, label = TenantLabel(), shop = CurShopID, client] {
    SynHandleError(db, error, label, shop, client);
  });
}

// One table of the list: its download applied, and a first download switched over.
Result<void> SyncOneTableToLocal(DbSession& db, const SynBaseTable& catalogue, const SynBaseTable& row,
                                 const std::shared_ptr<SynBaseTableClient>& client) {
  Download download = ReceiveAndApply(db, *client, row);
  if (!download.ended) Logger.Error(download.ended.error().message);
  if (download.received) {
    if (!download.applied) {
      Logger.Error(fmt::format("同步基础表出错，表名 {} 错误信息：{}", row.BaseTableName, download.applied.error().message));
      StartRepair(db, download.applied.error(), client);
      return Fail(download.applied.error());
    }
    if (!download.applied->empty()) Logger.Info(*download.applied);
  }
  if (!download.ended) return download.ended;
  if (row.IsGo == kSyncFirstDownload) {
    if (auto switched = catalogue.SetFirstFromServerToServer(row.BaseTableName); !switched) {
      Logger.Error(fmt::format("设置同步基础表第一次从服务器获取状态失败，表名 {} 错误信息：{}", row.BaseTableName,
                               switched.error().message));
      return switched;
    }
  }
  return {};
}

}  // namespace

Result<void> SyncBaseTableToLocal(DbSession& db, const std::vector<SynBaseTable>& tableList,
                                  const std::shared_ptr<SynBaseTableClient>& client) {
  Result<void> remembered;
  const SynBaseTable catalogue = AccessorOn<SynBaseTable>(db);
  for (const SynBaseTable& row : tableList) {
    Result<void> synced = SyncOneTableToLocal(db, catalogue, row, client);
    AgentStatus().TableSynced(row.BaseTableName, SyncDirection::Download, synced);
    if (!synced) {
      remembered = synced;
      continue;
    }
    PauseBetweenTables();
  }
  return remembered;
}

void SyncAllBaseTableToLocal(DbSession& db, const std::shared_ptr<SynBaseTableClient>& client) {
  auto tables = AccessorOn<SynBaseTable>(db).GetNeedSyncAll(kSyncDownload);
  if (!tables) {
    Logger.Error(kReadTablesFailed + tables.error().message);
    return;
  }
  // Each table logs its own failure and starts its repair; nothing is left to report here.
  (void)SyncBaseTableToLocal(db, *tables, client);
}

Result<void> SyncCheckBaseTableToLocal(DbSession& db, const std::shared_ptr<SynBaseTableClient>& client) {
  auto tables = AccessorOn<SynBaseTable>(db).GetTablesByType(kSyncDownload);
  if (!tables) {
    Logger.Error(kReadTablesFailed + tables.error().message);
    return Fail(tables.error());
  }
  return SyncBaseTableToLocal(db, *tables, client);
}

Result<void> SyncNeedTablesToLocal(DbSession& db, const std::shared_ptr<SynBaseTableClient>& client) {
  const SynBaseTable catalogue = AccessorOn<SynBaseTable>(db);
  auto highest = catalogue.GetMaxChangeVersion(kSyncDownload);
  if (!highest) return Fail("检测是否需要更新基础信息，取本地最大变更号出错:" + highest.error().message);
  synpb::CurVersionMsg request;
  request.set_curverion(*highest);
  auto named = client->GetNeedSyncTables(request);
  if (!named) return Fail("检测是否需要更新基础信息出错：" + named.error().message);
  const std::vector<std::string> names(named->tables().begin(), named->tables().end());
  auto tables = catalogue.GetNeedByTables(names, kSyncDownload);
  if (!tables) return Fail("根据表名取需要更新的基础表出错：" + tables.error().message);
  return SyncBaseTableToLocal(db, *tables, client);
}

void SyncFirstTableToLocal(DbSession& db, const std::shared_ptr<SynBaseTableClient>& client) {
  auto tables = AccessorOn<SynBaseTable>(db).GetNeedSyncAll(kSyncFirstDownload);
  if (!tables) {
    Logger.Error("取第一次需要从服务器同步到本地的数据出错：" + tables.error().message);
    return;
  }
  // Each table logs its own failure and starts its repair; nothing is left to report here.
  (void)SyncBaseTableToLocal(db, *tables, client);
}

}  // namespace orvik
