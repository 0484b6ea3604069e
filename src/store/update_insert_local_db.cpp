#include "store/update_insert_local_db.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "log/logger.h"
#include "store/accessor_on.h"
#include "store/coarse_key.h"
#include "store/ignore_error_tables.h"
#include "store/self_contained_statement.h"
#include "store/sql_text.h"
#include "store/syn_base_table.h"

namespace orvik {

namespace {

// Stale rows of these tables may stay when their delete fails (rows still referenced locally).
constexpr std::array<std::string_view, 4> kStaleDeleteTolerated{"T_WORKER", "T_SCHEDULE", "T_USER", "T_TICKETTYPE"};
constexpr int64_t kSummaryAbove = 100;
constexpr std::string_view kBatchHead = "SET XACT_ABORT ON;\n";
// The setting belongs to the pooled connection: later statements on it must not inherit it.
constexpr std::string_view kBatchTail = "SET XACT_ABORT OFF";

// The tag is looked for in the statement text itself, so each statement carries its own permission
// to fail without ending the batch.
bool Ignorable(const std::string& statement) { return statement.find(kIgnoreTag) != std::string::npos; }

// The key as the count and the stale-row comparison use it: a text key the server sent bare is
// quoted with its quotes doubled; a quoted one is used as it comes.
std::string CountKey(const BaseSqlMsg& message) {
  // With key type "string", A'1 becomes 'A''1', while a key already starting with a quote is not
  // quoted a second time.
  const std::string& key = message.keyvalue();
  if (message.keycoltype() == "string" && !key.starts_with('\'')) return KeyLiteral(key, true);
  return key;
}

// Local keys are quoted for every key type but "int"; a received key is compared in that form
// when the database could not compare it.
std::string ComparableKey(const BaseSqlMsg& message, const std::string& countKey) {
  // CountKey quotes only the type "string". For a type that is neither "string" nor "int", a bare
  // 42 is still bare here and becomes '42', as the local keys are written.
  if (message.keycoltype() == "int" || countKey.starts_with('\'')) return countKey;
  return KeyLiteral(countKey, true);
}

bool IsDelete(const BaseSqlMsg& message) { return !message.deletesql().empty(); }

size_t StatementBytes(const BaseSqlMsg& message) {
  return IsDelete(message) ? message.deletesql().size() : std::max(message.insertsql().size(), message.updatesql().size());
}

bool SharesABatch(const BaseSqlMsg& message) {
  if (IsDelete(message)) return IsSelfContained(message.deletesql());
  return IsSelfContained(message.insertsql()) && IsSelfContained(message.updatesql());
}

void LogSkippedDelete(const std::string& tableName, const BaseSqlMsg& message) {
  StdLog(fmt::format("本地不存在，服务器也已经删除,跳过! 表名：{}  id: {}", tableName, message.keyvalue()));
}

}  // namespace

Result<void> ServerRowsApplier::Start(const BaseSqlMsg& first) {
  first_ = Stream{first.tablename(), first.keycolname(), first.keycoltype(), first.maxverion()};
  if (!isSyncAll_) return {};
  auto read = VisitAllFieldValues(db_, first_->keyColName, first_->keyColType, first_->tableName, "",
                                  [this](std::string_view key) { localKeys_.Add(key); });
  if (!read) {
    return Fail(fmt::format("找出表{}中所有主键的值出错，主键：{}", first_->tableName, first_->keyColName));
  }
  return {};
}

Result<void> ServerRowsApplier::Add(BaseSqlMsg message) {
  if (!first_) {
    if (auto started = Start(message); !started) return started;
  }
  if (isSyncAll_ && message.tablename() != first_->tableName) {
    // The rows before it stay applied.
    if (auto applied = ApplyChunk(); !applied) return applied;
    return Fail(fmt::format("全局更新时中存在不一样的表名，表1： {}  表2: {}", first_->tableName, message.tablename()));
  }
  if (!SharesABatch(message)) {
    if (auto applied = ApplyChunk(); !applied) return applied;
    return ApplyOne(message);
  }
  // A row met twice in one chunk would be judged by its state before the chunk: the repeat
  // starts the next chunk and sees what the first one did. The existence query relies on it too.
  std::string coarse = CoarseKey(CountKey(message), first_->keyColType == "int");
  const size_t bytes = StatementBytes(message);
  if (!chunk_.empty() && (chunkKeys_.contains(coarse) || chunk_.size() == kApplyChunkRows ||
                          chunkBytes_ + bytes > kApplyChunkBytes)) {
    if (auto applied = ApplyChunk(); !applied) return applied;
  }
  chunkKeys_.insert(std::move(coarse));
  chunkBytes_ += bytes;
  chunk_.push_back(std::move(message));
  return {};
}

Result<void> ServerRowsApplier::ApplyChunk() {
  if (chunk_.empty()) return {};
  Result<void> outcome;
  if (chunk_.size() == 1) {
    outcome = ApplyOne(chunk_.front());
  } else {
    std::vector<KeyCondition> keys;
    keys.reserve(chunk_.size());
    for (const BaseSqlMsg& message : chunk_) keys.push_back({message.keycolname(), CountKey(message)});
    // A chunk whose existence cannot be asked at once (a malformed key) goes row by row, where
    // each row's check fails alone.
    auto presence = FindPresentRows(db_, first_->tableName, first_->keyColType, keys);
    if (presence && isSyncAll_) StrikeOut(*presence);
    if (!presence || !RunChunkBatch(*presence)) outcome = ReplayChunk();
  }
  chunk_.clear();
  chunkKeys_.clear();
  chunkBytes_ = 0;
  return outcome;
}

bool ServerRowsApplier::RunChunkBatch(const RowPresence& presence) {
  std::string batch(kBatchHead);
  batch.reserve(chunkBytes_ + chunk_.size() + kBatchHead.size() + kBatchTail.size());
  int64_t updated = 0, inserted = 0, deleted = 0;
  std::vector<const BaseSqlMsg*> skipped;
  for (size_t m = 0; m < chunk_.size(); ++m) {
    const BaseSqlMsg& message = chunk_[m];
    const std::string* statement = nullptr;
    if (presence.present[m]) {
      statement = IsDelete(message) ? &message.deletesql() : &message.updatesql();
      ++(IsDelete(message) ? deleted : updated);
    } else if (IsDelete(message)) {
      skipped.push_back(&message);
    } else {
      statement = &message.insertsql();
      ++inserted;
    }
    if (!statement) continue;
    // Each statement on lines of its own: a trailing " --ignore" comment ends with its line.
    batch += *statement;
    batch += '\n';
  }
  batch += kBatchTail;

  if (updated + inserted + deleted > 0) {
    auto transaction = db_.BeginTransaction();
    if (!transaction) return false;
    auto ran = (*transaction)->Exec(batch);
    if (!ran) {
      // XACT_ABORT has already rolled back; the setting is put back before the connection goes.
      (void)(*transaction)->Exec(kBatchTail);
      (void)(*transaction)->Rollback();
      return false;
    }
    // A commit whose outcome is unknown is replayed too: the replay asks again what is there.
    if (!(*transaction)->Commit()) return false;
  }
  for (const BaseSqlMsg* message : skipped) LogSkippedDelete(first_->tableName, *message);
  updated_ += updated;
  inserted_ += inserted;
  deleted_ += deleted;
  return true;
}

Result<void> ServerRowsApplier::ReplayChunk() {
  for (const BaseSqlMsg& message : chunk_) {
    if (auto applied = ApplyOne(message); !applied) return applied;
  }
  return {};
}

Result<void> ServerRowsApplier::ApplyOne(const BaseSqlMsg& message) {
  const std::string& tableName = first_->tableName;
  const std::string key = CountKey(message);
  const KeyCondition condition{message.keycolname(), key};
  auto presence = FindPresentRows(db_, tableName, first_->keyColType, {&condition, 1});
  bool present;
  if (presence) {
    present = presence->present.front();
    if (isSyncAll_) StrikeOut(*presence);
  } else {
    // A failed check counts as no row, except that a server delete is never skipped on it.
    present = IsDelete(message);
    if (isSyncAll_) localKeys_.StrikeOut(ComparableKey(message, key));
  }

  if (present) {
    if (IsDelete(message)) {
      auto done = db_.Exec(message.deletesql());
      if (!done && !Ignorable(message.deletesql())) {
        return Fail(fmt::format("同步基础表时删除数据出错! 表名：{}  id: {} 错误： {}", tableName, message.keyvalue(),
                                done.error().message));
      }
      ++deleted_;
    } else {
      auto done = db_.Exec(message.updatesql());
      if (!done && !Ignorable(message.updatesql())) {
        return Fail(fmt::format("{}！ {}  错误: {}", kUpdateFailedPrefix, message.updatesql(), done.error().message));
      }
      ++updated_;
    }
  } else if (IsDelete(message)) {
    LogSkippedDelete(tableName, message);
  } else {
    auto done = db_.Exec(message.insertsql());
    if (!done && !Ignorable(message.insertsql())) {
      return Fail(fmt::format("{} {} 错误: {}", kInsertFailedPrefix, message.insertsql(), done.error().message));
    }
    ++inserted_;
  }
  return {};
}

// The local rows the server sent, as the database matched them: a key that differs from the
// stored one in case, trailing blanks or number form still names that row.
void ServerRowsApplier::StrikeOut(const RowPresence& presence) {
  for (const std::string& key : presence.matchedKeys) localKeys_.StrikeOut(key);
}

Result<void> ServerRowsApplier::DeleteStaleRows() {
  const std::string& tableName = first_->tableName;
  const bool tolerated = std::find(kStaleDeleteTolerated.begin(), kStaleDeleteTolerated.end(), tableName) !=
                         kStaleDeleteTolerated.end();
  const std::string head = "delete from " + SqlName(tableName) + " where " + SqlName(first_->keyColName) + " = ";
  Result<void> outcome;
  localKeys_.ForEachLeft([&](std::string_view key) {
    auto done = db_.Exec(head + std::string(key));
    if (done || tolerated) return true;
    outcome = Fail(fmt::format("同步基础表时删除已经不存在的本地数据出错! 表名：{}  id: {} 错误： {}", tableName, key,
                               done.error().message));
    return false;
  });
  return outcome;
}

Result<std::string> ServerRowsApplier::Finish(bool complete) {
  if (!first_) return Fail("没有需要操作的记录");
  if (auto applied = ApplyChunk(); !applied) return std::unexpected(applied.error());
  // A stream that broke off keeps what arrived as plain changes, and is no success to report.
  if (!complete) return std::string();
  if (isSyncAll_) {
    if (auto deleted = DeleteStaleRows(); !deleted) return std::unexpected(deleted.error());
  }
  const auto catalogue = AccessorOn<SynBaseTable>(db_);
  if (auto stored = catalogue.SetMaxVersion(first_->tableName, first_->version); !stored) {
    return Fail("更新T_Syn_BaseTable变更记录号时出错:" + stored.error().message);
  }
  if (updated_ + inserted_ + deleted_ > kSummaryAbove) {
    return fmt::format("同步基础表[{}]成功，本地数据[{}], 新增[{}], 删除[{}]", first_->tableName, updated_, inserted_,
                       deleted_);
  }
  return std::string();
}

Result<std::string> UpdateInsertLocalDb(DbSession& db, const std::vector<BaseSqlMsg>& baseSQLMsgList, bool isSyncAll) {
  ServerRowsApplier applier(db, isSyncAll);
  for (const BaseSqlMsg& message : baseSQLMsgList) {
    if (auto applied = applier.Add(message); !applied) return std::unexpected(applied.error());
  }
  return applier.Finish(true);
}

}  // namespace orvik
