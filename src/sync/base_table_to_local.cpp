/*
 * Downloads base tables from the server into the local database, one after another. The entry
 * functions differ in how they choose catalogue rows; all pass them to SyncBaseTableToLocal, which
 * receives a table's stream, applies it as one batch and goes on to the next table even after a
 * failure. A failed batch also starts a repair in the background.
 */
#include "sync/base_table_to_local.h"

#include <fmt/format.h>

#include "core/process_values.h"
#include "log/logger.h"
#include "store/update_insert_local_db.h"
#include "sync/catalogue_table_message.h"
#include "sync/syn_handle_error.h"
#include "sync/table_pause.h"
#include "util/detached_task.h"

namespace orvik {

namespace {

constexpr const char* kReadTablesFailed = "取所有需要同步的基础表信息出错：";

struct Download {
  std::vector<BaseSqlMsg> batch;
  Result<void> ended;  // how the stream ended: a failure means the batch is only a part
};

// Collects the whole stream in memory before anything is applied. Finish comes after the last
// Read, because only then is it known whether the stream ended properly or broke off.
Download Receive(SynBaseTableClient& client, const SynBaseTable& row) {
  Download download;
  auto stream = client.SyncToClient(CatalogueTableMessage(row));
  for (BaseSqlMsg message; stream.Read(&message);) download.batch.push_back(std::move(message));
  download.ended = stream.Finish();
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

}  // namespace

Result<void> SyncBaseTableToLocal(DbSession& db, const std::vector<SynBaseTable>& tableList,
                                  const std::shared_ptr<SynBaseTableClient>& client) {
  // Holds the latest failure, not the first; a later table that succeeds does not clear it.
  Result<void> remembered;
  const SynBaseTable catalogue = CatalogueOn(db);
  for (const SynBaseTable& row : tableList) {
    Download download = Receive(*client, row);
    if (!download.ended) {
      Logger.Error(download.ended.error().message);
      remembered = download.ended;
    }
    // UpdateInsertLocalDb reports an empty batch as an error, so a table without changes is passed
    // over. A full copy that brings no rows therefore deletes nothing locally.
    if (!download.batch.empty()) {
      // A broken stream delivered only part of the table: apply it as changes, never as a full
      // copy (the rows not received would be deleted), and keep the version so the rest comes.
      const bool complete = download.ended.has_value();
      // At version -1 a complete stream is a full copy. If it breaks off, both flags are false and
      // the version stays -1, so the next run asks for the full table again.
      auto applied = UpdateInsertLocalDb(db, download.batch, complete && row.SysChangeVersion == -1, complete);
      if (!applied) {
        Logger.Error(fmt::format("同步基础表出错，表名 {} 错误信息：{}", row.BaseTableName, applied.error().message));
        StartRepair(db, applied.error(), client);
        remembered = Fail(applied.error());
        continue;
      }
      if (!applied->empty()) Logger.Info(*applied);
    }
    // After a broken stream the table must not be switched to upload below, even if the part
    // received was applied.
    if (!download.ended) continue;
    if (row.IsGo == kSyncFirstDownload) {
      if (auto switched = catalogue.SetFirstFromServerToServer(row.BaseTableName); !switched) {
        Logger.Error(fmt::format("设置同步基础表第一次从服务器获取状态失败，表名 {} 错误信息：{}", row.BaseTableName,
                                 switched.error().message));
        remembered = switched;
        continue;
      }
    }
    PauseBetweenTables();
  }
  return remembered;
}

// Takes only tables never synchronised. The result can be dropped because SyncBaseTableToLocal has
// logged each failure.
void SyncAllBaseTableToLocal(DbSession& db, const std::shared_ptr<SynBaseTableClient>& client) {
  auto tables = CatalogueOn(db).GetNeedSyncAll(kSyncDownload);
  if (!tables) {
    Logger.Error(kReadTablesFailed + tables.error().message);
    return;
  }
  (void)SyncBaseTableToLocal(db, *tables, client);
}

// Unlike SyncAllBaseTableToLocal, this takes every download table with a key column, whatever its
// version, and hands the failure to the caller.
Result<void> SyncCheckBaseTableToLocal(DbSession& db, const std::shared_ptr<SynBaseTableClient>& client) {
  auto tables = CatalogueOn(db).GetTablesByType(kSyncDownload);
  if (!tables) {
    Logger.Error(kReadTablesFailed + tables.error().message);
    return Fail(tables.error());
  }
  return SyncBaseTableToLocal(db, *tables, client);
}

// Sends the highest local version to the server, which answers with table names. Names that are
// not download tables with a key column in the catalogue are dropped by GetNeedByTables.
Result<void> SyncNeedTablesToLocal(DbSession& db, const std::shared_ptr<SynBaseTableClient>& client) {
  const SynBaseTable catalogue = CatalogueOn(db);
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

// Each table that comes through completely is switched to upload, so it is not picked here again.
void SyncFirstTableToLocal(DbSession& db, const std::shared_ptr<SynBaseTableClient>& client) {
  auto tables = CatalogueOn(db).GetNeedSyncAll(kSyncFirstDownload);
  if (!tables) {
    Logger.Error("取第一次需要从服务器同步到本地的数据出错：" + tables.error().message);
    return;
  }
  (void)SyncBaseTableToLocal(db, *tables, client);
}

}  // namespace orvik
