/*
 * Brings one local table in line with a batch of server messages. For each message the key is
 * counted locally, and the result decides which of the message's own statements runs. A full copy
 * also reads the local keys beforehand and afterwards deletes those that were not received. The
 * catalogue version is stored last, so a batch that fails on the way leaves the old version in
 * place.
 */
#include "store/update_insert_local_db.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_set>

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

// Local keys are quoted for every key type but "int"; a received key is compared in that form.
std::string ComparableKey(const BaseSqlMsg& message, const std::string& countKey) {
  // CountKey quotes only the type "string". For a type that is neither "string" nor "int", a bare
  // 42 is still bare here and becomes '42', as the local keys are written.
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

Result<std::string> UpdateInsertLocalDb(DbSession& db, const std::vector<BaseSqlMsg>& baseSQLMsgList, bool isSyncAll,
                                        bool storeVersion) {
  if (baseSQLMsgList.empty()) return Fail("没有需要操作的记录");
  // The first message speaks for the batch: its table name, key column and version are used for
  // the stale-row delete and the catalogue.
  const BaseSqlMsg& first = baseSQLMsgList.front();
  const std::string& tableName = first.tablename();
  const std::string& keyColName = first.keycolname();
  const int64_t version = first.maxverion();

  std::vector<std::string> localKeys;
  std::unordered_set<std::string> receivedKeys;
  // Read before any statement runs, so a failure here ends the call with the table unchanged.
  if (isSyncAll) {
    auto keys = FindAllFieldValues(db, keyColName, first.keycoltype(), tableName, "");
    if (!keys) return Fail(fmt::format("找出表{}中所有主键的值出错，主键：{}", tableName, keyColName));
    localKeys = std::move(*keys);
  }

  int64_t updated = 0, inserted = 0, deleted = 0;
  for (const BaseSqlMsg& message : baseSQLMsgList) {
    // Stale rows are found by comparing keys with the first message's table. A key of another
    // table among them could hide a stale row, so a mixed batch is refused.
    if (isSyncAll && message.tablename() != tableName) {
      return Fail(fmt::format("全局更新时中存在不一样的表名，表1： {}  表2: {}", tableName, message.tablename()));
    }
    const std::string key = CountKey(message);
    if (isSyncAll) receivedKeys.insert(ComparableKey(message, key));

    auto rows = CountRows(db, tableName, message.keycolname(), key);
    // Taking a failed count for "missing" would skip a server delete for good.
    if (!rows) {
      return Fail(fmt::format("同步基础表时检查本地数据出错! 表名：{}  id: {} 错误： {}", tableName,
                              message.keyvalue(), rows.error().message));
    }

    // A present row is deleted if the message carries a delete statement and updated otherwise.
    // For an absent row a delete has nothing to do and is only logged; without one the row is
    // inserted.
    if (*rows > 0) {
      if (!message.deletesql().empty()) {
        auto done = db.Exec(message.deletesql());
        if (!done && !Ignorable(message.deletesql())) {
          return Fail(fmt::format("同步基础表时删除数据出错! 表名：{}  id: {} 错误： {}", tableName,
                                  message.keyvalue(), done.error().message));
        }
        ++deleted;
      } else {
        auto done = db.Exec(message.updatesql());
        if (!done && !Ignorable(message.updatesql())) {
          return Fail(fmt::format("{}！ {}  错误: {}", kUpdateFailedPrefix, message.updatesql(), done.error().message));
        }
        ++updated;
      }
    } else if (!message.deletesql().empty()) {
      StdLog(fmt::format("本地不存在，服务器也已经删除,跳过! 表名：{}  id: {}", tableName, message.keyvalue()));
    } else {
      auto done = db.Exec(message.insertsql());
      if (!done && !Ignorable(message.insertsql())) {
        return Fail(fmt::format("{} {} 错误: {}", kInsertFailedPrefix, message.insertsql(), done.error().message));
      }
      ++inserted;
    }
  }

  // Both sides must be in the same text form, or a row just received would look stale and be
  // deleted. With local keys 1, 2, 3 and received keys 1 and 3, only 2 is deleted.
  if (isSyncAll) {
    const bool tolerated = std::find(kStaleDeleteTolerated.begin(), kStaleDeleteTolerated.end(), tableName) !=
                           kStaleDeleteTolerated.end();
    for (const std::string& key : localKeys) {
      if (receivedKeys.contains(key)) continue;
      auto done = db.Exec("delete from " + SqlName(tableName) + " where " + SqlName(keyColName) + " = " + key);
      if (!done && !tolerated) {
        return Fail(fmt::format("同步基础表时删除已经不存在的本地数据出错! 表名：{}  id: {} 错误： {}", tableName, key,
                                done.error().message));
      }
    }
  }

  // Reached only when no step above returned a failure. Storing the version earlier would mark
  // changes as taken over that were not applied.
  if (storeVersion) {
    const auto catalogue = AccessorOn<SynBaseTable>(db);
    if (auto stored = catalogue.SetMaxVersion(tableName, version); !stored) {
      return Fail("更新T_Syn_BaseTable变更记录号时出错:" + stored.error().message);
    }
  }

  // Stale rows removed after a full copy and skipped deletes are not counted. A total of 100 still
  // returns empty text, 101 the summary.
  if (updated + inserted + deleted > kSummaryAbove) {
    return fmt::format("同步基础表[{}]成功，本地数据[{}], 新增[{}], 删除[{}]", tableName, updated, inserted, deleted);
  }
  return std::string();
}

}  // namespace orvik
