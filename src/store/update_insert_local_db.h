#pragma once
// Applying server rows to the local database: update the rows present, insert the missing ones,
// run the deletes, and for a full copy remove the local rows the server lacks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "store/database.h"
#include "store/local_key_list.h"
#include "store/row_statements.h"

namespace orvik {

// Failed statements end the batch with texts the error repair recognises:
inline constexpr const char* kInsertFailedPrefix = "同步基础表时插入信息失败：";
inline constexpr const char* kUpdateFailedPrefix = "同步基础表时更新数据失败";

// One table's rows as the server streams them, applied piece by piece as they arrive with the
// outcome of applying the whole batch at once. Only the stale-row deletion and the version wait
// for the end, since only a complete stream shows which rows the server lacks.
class ServerRowsApplier {
 public:
  // `isSyncAll`: the stream is the table's complete content (the catalogue version was -1).
  ServerRowsApplier(DbSession& db, bool isSyncAll) : db_(db), isSyncAll_(isSyncAll) {}

  // The next messages, in the order received. The first message names the table and the
  // version for the whole stream; a full copy reads the local keys before it applies anything.
  // A failure ends the stream: apply nothing more.
  Result<void> Apply(std::span<const BaseSqlMsg> messages);

  // The stream ended. When it ended normally, a full copy deletes the local rows it lacked and
  // the version is stored; a stream that broke off keeps what arrived as plain changes. Returns
  // the summary line for more than 100 rows applied, otherwise empty text.
  Result<std::string> Finish(bool complete);

  bool Started() const { return first_.has_value(); }

 private:
  struct Stream {
    std::string tableName, keyColName;
    int64_t version = 0;
  };
  Result<void> Start(const BaseSqlMsg& first);
  Result<void> ApplyOne(const BaseSqlMsg& message);
  Result<void> DeleteStaleRows();

  DbSession& db_;
  const bool isSyncAll_;
  std::optional<Stream> first_;
  LocalKeyList localKeys_;
  int64_t updated_ = 0, inserted_ = 0, deleted_ = 0;
};

// The whole batch at once: one table, in the order received; empty is an error. Stores the
// first message's version at the end.
Result<std::string> UpdateInsertLocalDb(DbSession& db, const std::vector<BaseSqlMsg>& baseSQLMsgList, bool isSyncAll);

}  // namespace orvik
