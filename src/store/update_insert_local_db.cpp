#include "store/update_insert_local_db.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "log/logger.h"
#include "store/accessor_on.h"
#include "store/ignore_error_tables.h"
#include "store/single_value.h"
#include "store/sql_text.h"
#include "store/syn_base_table.h"

namespace orvik {

namespace {

// Stale rows of these tables may stay when their delete fails (rows still referenced locally).
constexpr std::array<std::string_view, 4> kStaleDeleteTolerated{"T_WORKER", "T_SCHEDULE", "T_USER", "T_TICKETTYPE"};
constexpr int64_t kSummaryAbove = 100;

bool Ignorable(const std::string& statement) { return statement.find(kIgnoreTag) != std::string::npos; }

// The key as the count and the stale-row comparison use it: a text key the server sent bare is
// quoted with its quotes doubled; a quoted one is used as it comes.
std::string CountKey(const BaseSqlMsg& message) {
  const std::string& key = message.keyvalue();
  if (message.keycoltype() == "string" && !key.starts_with('\'')) return KeyLiteral(key, true);
  return key;
}

// Local keys are quoted for every key type but "int"; a received key is compared in that form.
std::string ComparableKey(const BaseSqlMsg& message, const std::string& countKey) {
  if (message.keycoltype() == "int" || countKey.starts_with('\'')) return countKey;
  return KeyLiteral(countKey, true);
}

Result<int64_t> CountRows(DbSession& db, const std::string& tableName, const std::string& keyColName,
                          const std::string& key) {
  auto count = QueryFirstValue(db, "SELECT count(*) FROM " + SqlName(tableName) + " WHERE " + SqlName(keyColName) +
                                       " = " + key);
  if (!count) return std::unexpected(count.error());
  if (!*count) return 0;
  return (*count)->AsInt64();
}

}  // namespace

Result<void> ServerRowsApplier::Start(const BaseSqlMsg& first) {
  first_ = Stream{first.tablename(), first.keycolname(), first.maxverion()};
  if (!isSyncAll_) return {};
  auto read = VisitAllFieldValues(db_, first_->keyColName, first.keycoltype(), first_->tableName, "",
                                  [this](std::string_view key) { localKeys_.Add(key); });
  if (!read) {
    return Fail(fmt::format("找出表{}中所有主键的值出错，主键：{}", first_->tableName, first_->keyColName));
  }
  return {};
}

Result<void> ServerRowsApplier::Apply(std::span<const BaseSqlMsg> messages) {
  for (const BaseSqlMsg& message : messages) {
    if (!first_) {
      if (auto started = Start(message); !started) return started;
    }
    if (auto applied = ApplyOne(message); !applied) return applied;
  }
  return {};
}

Result<void> ServerRowsApplier::ApplyOne(const BaseSqlMsg& message) {
  const std::string& tableName = first_->tableName;
  if (isSyncAll_ && message.tablename() != tableName) {
    return Fail(fmt::format("全局更新时中存在不一样的表名，表1： {}  表2: {}", tableName, message.tablename()));
  }
  const std::string key = CountKey(message);
  if (isSyncAll_) localKeys_.StrikeOut(ComparableKey(message, key));

  auto rows = CountRows(db_, tableName, message.keycolname(), key);
  // Taking a failed count for "missing" would skip a server delete for good.
  if (!rows) {
    return Fail(fmt::format("同步基础表时检查本地数据出错! 表名：{}  id: {} 错误： {}", tableName, message.keyvalue(),
                            rows.error().message));
  }

  if (*rows > 0) {
    if (!message.deletesql().empty()) {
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
  } else if (!message.deletesql().empty()) {
    StdLog(fmt::format("本地不存在，服务器也已经删除,跳过! 表名：{}  id: {}", tableName, message.keyvalue()));
  } else {
    auto done = db_.Exec(message.insertsql());
    if (!done && !Ignorable(message.insertsql())) {
      return Fail(fmt::format("{} {} 错误: {}", kInsertFailedPrefix, message.insertsql(), done.error().message));
    }
    ++inserted_;
  }
  return {};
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
  if (complete) {
    if (isSyncAll_) {
      if (auto deleted = DeleteStaleRows(); !deleted) return std::unexpected(deleted.error());
    }
    const auto catalogue = AccessorOn<SynBaseTable>(db_);
    if (auto stored = catalogue.SetMaxVersion(first_->tableName, first_->version); !stored) {
      return Fail("更新T_Syn_BaseTable变更记录号时出错:" + stored.error().message);
    }
  }
  if (updated_ + inserted_ + deleted_ > kSummaryAbove) {
    return fmt::format("同步基础表[{}]成功，本地数据[{}], 新增[{}], 删除[{}]", first_->tableName, updated_, inserted_,
                       deleted_);
  }
  return std::string();
}

Result<std::string> UpdateInsertLocalDb(DbSession& db, const std::vector<BaseSqlMsg>& baseSQLMsgList, bool isSyncAll) {
  ServerRowsApplier applier(db, isSyncAll);
  if (auto applied = applier.Apply(baseSQLMsgList); !applied) return std::unexpected(applied.error());
  return applier.Finish(true);
}

}  // namespace orvik
