#include "sync/base_table_to_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <type_traits>
#include <set>
#include <string>
#include <vector>

#include "log/logger.h"
#include "store/accessor_on.h"
#include "store/row_statements.h"
#include "store/single_value.h"
#include "store/sql_text.h"
#include "sync/catalogue_table_message.h"
#include "sync/table_pause.h"
#include "sync/upload_keys_in_doubt.h"
#include "util/status_board.h"

namespace orvik {

namespace {

// Builds a value that can be neither copied nor moved in place, from the call that returns it.
template <class Make>
struct Deferred {
  Make make;
  operator std::invoke_result_t<Make>() const { return make(); }
};

constexpr const char* kScriptError = "生成更新和新增脚本时出错: 表：{}  错误: {}";
constexpr const char* kNeedByTablesFailed = "检测是否需要更新基础信息到服务端，根据表名取需要更新的表出错:";

// The version the table's changes are read from. One older than the table's oldest kept change
// record would skip the cleaned-up changes silently; such a table is sent whole instead, and
// `floor` is the least version its full copy stands for.
struct UploadStart {
  UpdateTableMsg request;
  int64_t floor = 0;
};

Result<UploadStart> StartOf(DbSession& db, const UpdateTableMsg& table) {
  UploadStart start{table, 0};
  if (table.curverion() == -1) return start;
  auto minValid = QueryInt64OrZero(db, "select CHANGE_TRACKING_MIN_VALID_VERSION(OBJECT_ID('" +
                                           QuoteEscaped(table.tablename()) + "'))");
  if (!minValid) return std::unexpected(minValid.error());
  if (table.curverion() < *minValid) {
    start.request.set_curverion(-1);
    start.floor = *minValid;
  }
  return start;
}

Result<void> LoggedScriptError(const std::string& tableName, const Error& error) {
  Logger.Error(fmt::format(kScriptError, tableName, error.message));
  return Fail(error);
}

// The table's rows on their way to the server: sent as they are read, a chunk at a time, each
// chunk's keys remembered as in doubt before it leaves. The stream opens with the first chunk.
class UploadSender {
 public:
  UploadSender(const std::string& tableName, bool whole, SynBaseTableClient& client)
      : tableName_(tableName), whole_(whole), client_(client) {}

  bool Add(BaseSqlMsg message) {
    chunk_.push_back(std::move(message));
    return chunk_.size() < kUploadChunk || Flush();
  }

  // Sends what waits; false once the stream is broken.
  bool Flush() {
    if (chunk_.empty() || !allSent_) return allSent_;
    std::vector<std::string> keys;
    for (const BaseSqlMsg& message : chunk_)
      if (message.deletesql().empty()) keys.push_back(message.keyvalue());
    // Until the "ok" arrives the server may or may not hold these rows.
    if (auto remembered = RememberKeysInDoubt(tableName_, keys); !remembered) Logger.Error(remembered.error().message);
    if (!stream_) stream_.emplace(Deferred{[this] { return whole_ ? client_.SyncAllToServer() : client_.SyncToServer(); }});
    for (const BaseSqlMsg& message : chunk_) {
      // A broken stream takes no further message; the reply tells why.
      if (!(allSent_ = stream_->Write(message))) break;
      ++sent_;
    }
    chunk_.clear();
    return allSent_;
  }

  bool Opened() const { return stream_.has_value(); }
  bool AllSent() const { return allSent_; }
  int64_t Count() const { return sent_; }
  Result<synpb::ReplyResponse> Finish() { return stream_->Finish(); }

 private:
  static constexpr size_t kUploadChunk = 1000;

  const std::string& tableName_;
  const bool whole_;
  SynBaseTableClient& client_;
  std::vector<BaseSqlMsg> chunk_;
  std::optional<ClientStreamCall<BaseSqlMsg, synpb::ReplyResponse>> stream_;
  bool allSent_ = true;
  int64_t sent_ = 0;
};

// Deletes for the rows of unacknowledged uploads that are gone here since: their insert and
// delete cancel out in the changes, so nothing else would tell the server.
Result<void> SendDeletesOfVanishedKeys(DbSession& db, const UpdateTableMsg& table, int64_t version,
                                       UploadSender& sender) {
  const std::vector<std::string> inDoubt = KeysInDoubt(table.tablename());
  if (inDoubt.empty()) return {};
  auto present = PresentKeyLiterals(db, table, inDoubt);
  if (!present) return std::unexpected(present.error());
  for (const std::string& key : inDoubt)
    if (!present->contains(key)) sender.Add(CreateDeleteSQL(table, key, version));
  return {};
}

void SendEach(DbSession& db, const std::vector<SynBaseTable>& tables,
              const std::shared_ptr<SynBaseTableClient>& client) {
  for (const SynBaseTable& row : tables) {
    // Each table logs its own failure and is sent again on the next run; the others go on.
    (void)SyncBaseTableToServer(db, CatalogueTableMessage(row), client);
    PauseBetweenTables();
  }
}

Result<void> SendTableToServer(DbSession& db, const UpdateTableMsg& table,
                               const std::shared_ptr<SynBaseTableClient>& client) {
  const std::string& tableName = table.tablename();
  auto start = StartOf(db, table);
  if (!start) return LoggedScriptError(tableName, start.error());
  const UpdateTableMsg& request = start->request;

  // Read before the changes: a change committed while sending is sent again, never skipped.
  auto version = GetTableChangesMaxVersion(db, tableName, request.curverion());
  if (!version) return LoggedScriptError(tableName, version.error());
  UploadSender sender(tableName, request.curverion() == -1, *client);
  if (auto deletes = SendDeletesOfVanishedKeys(db, request, *version, sender); !deletes) {
    return LoggedScriptError(tableName, deletes.error());
  }
  // Rows go as they are read, so that a table is never held whole.
  auto made = VisitDelInsUpdSQL(db, request, "", [&](BaseSqlMsg message) { return sender.Add(std::move(message)); });
  // A table whose rows could not all be read goes unacknowledged: dropping the stream cancels it.
  if (!made) return LoggedScriptError(tableName, made.error());
  sender.Flush();
  if (!sender.Opened()) return {};

  auto reply = sender.Finish();
  if (!reply) {
    Logger.Error("同步表到服务器时返回值出错", {{"错误", reply.error().message}, {"表名", tableName}});
    return Fail(reply.error());
  }
  if (reply->message() != "ok") {
    Error notOk(fmt::format("同步基础表到服务器失败，返回值不为ok: {}  表名: {}", reply->message(), tableName));
    Logger.Error(notOk.message);
    return Fail(notOk);
  }
  // Whatever the reply says, rows that never left must be sent again.
  if (!sender.AllSent()) {
    Error unsent(fmt::format("同步基础表到服务器失败，有数据未发送成功  表名: {}", tableName));
    Logger.Error(unsent.message);
    return Fail(unsent);
  }
  Logger.Info("-------同步基础表到服务器成功------", {{"表名", tableName}, {"数量", sender.Count()}});

  if (auto stored = AccessorOn<SynBaseTable>(db).SetMaxVersion(tableName, std::max(*version, start->floor)); !stored) {
    Logger.Error("更新T_Syn_BaseTable变更记录号时出错:" + stored.error().message);
    return Fail(stored.error());
  }
  if (auto forgotten = ForgetKeysInDoubt(tableName); !forgotten) Logger.Error(forgotten.error().message);
  return {};
}

}  // namespace

Result<void> SyncBaseTableToServer(DbSession& db, const UpdateTableMsg& table,
                                   const std::shared_ptr<SynBaseTableClient>& client) {
  Result<void> sent = SendTableToServer(db, table, client);
  AgentStatus().TableSynced(table.tablename(), SyncDirection::Upload, sent);
  return sent;
}

Result<void> SyncToServer(DbSession& db, bool isSyncAll, const std::shared_ptr<SynBaseTableClient>& client) {
  // Schedules older than two months are of no use to anybody; a failure here is no matter.
  auto pruned = db.Exec("delete from T_DISPOSE where F_MONTH < (Select GetDate()-60)");
  if (pruned && *pruned > 0) Logger.Info(fmt::format("清空两个月前的排班数据：{}", *pruned));

  const SynBaseTable catalogue = AccessorOn<SynBaseTable>(db);
  if (isSyncAll) {
    auto tables = catalogue.GetNeedSyncAll(kSyncUpload);
    if (!tables) return Fail("取本地所有需要更新的基础表出错：" + tables.error().message);
    SendEach(db, *tables, client);
    return {};
  }

  auto current = GetCTCurrentVersion(db);
  if (!current) Logger.Error("取本地系统中当前变更号出错：" + current.error().message);
  auto highest = catalogue.GetMaxChangeVersion(kSyncUpload);
  if (!highest) return Fail("检测是否需要更新基础信息到服务端，取本地最大变更号出错:" + highest.error().message);
  if (*highest >= current.value_or(0)) return {};

  auto changed = GetNeedTrackingTables(db, *highest);
  if (!changed) return Fail("检测是否需要更新基础信息到服务端，取需要更新的表名出错:" + changed.error().message);
  if (changed->empty()) return {};
  auto tables = catalogue.GetNeedByTables(*changed, kSyncUpload);
  if (!tables) return Fail(kNeedByTablesFailed + tables.error().message);
  SendEach(db, *tables, client);
  return {};
}

Result<void> SyncCheckToServer(DbSession& db, const std::shared_ptr<SynBaseTableClient>& client) {
  auto tables = AccessorOn<SynBaseTable>(db).GetTablesByType(kSyncUpload);
  if (!tables) {
    Logger.Error(kNeedByTablesFailed + tables.error().message);
    return Fail(tables.error());
  }
  Result<void> remembered;
  for (const SynBaseTable& row : *tables) {
    PauseBetweenTables();
    if (auto sent = SyncBaseTableToServer(db, CatalogueTableMessage(row), client); !sent) remembered = sent;
  }
  return remembered;
}

}  // namespace orvik
