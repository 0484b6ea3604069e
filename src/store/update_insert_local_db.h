#pragma once
// Applying server rows to the local database: update the rows present, insert the missing ones,
// run the deletes, and for a full copy remove the local rows the server lacks.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/result.h"
#include "store/database.h"
#include "store/local_key_list.h"
#include "store/row_presence.h"
#include "store/row_statements.h"

namespace orvik {

// Failed statements end the batch with texts the error repair recognises:
inline constexpr const char* kInsertFailedPrefix = "同步基础表时插入信息失败：";
inline constexpr const char* kUpdateFailedPrefix = "同步基础表时更新数据失败";

// Rows applied together: one existence query and one SQL batch in one transaction.
inline constexpr size_t kApplyChunkRows = 1000;
inline constexpr size_t kApplyChunkBytes = 1 << 20;

// One table's rows as the server streams them, applied as they arrive with the outcome of
// applying the whole batch statement by statement. Rows are applied in chunks: the existence of
// a chunk's rows is asked in one query and its statements run as one batch under XACT_ABORT in
// one transaction. A chunk that fails is rolled back and replayed statement by statement, each
// committed on its own, so the failing statement and those before it behave as they would
// alone. Only the stale-row deletion and the version wait for the end, since only a complete
// stream shows which rows the server lacks.
class ServerRowsApplier {
 public:
  // `isSyncAll`: the stream is the table's complete content (the catalogue version was -1).
  ServerRowsApplier(DbSession& db, bool isSyncAll) : db_(db), isSyncAll_(isSyncAll) {}

  // The next message, in the order received. The first message names the table and the version
  // for the whole stream; a full copy reads the local keys before it applies anything. A message
  // may wait for its chunk to fill. A failure ends the stream: apply nothing more.
  Result<void> Add(BaseSqlMsg message);

  // The stream ended: what waits is applied. When it ended normally, a full copy deletes the
  // local rows it lacked and the version is stored. Returns the summary line of a complete
  // stream of more than 100 rows applied, otherwise empty text.
  Result<std::string> Finish(bool complete);

  bool Started() const { return first_.has_value(); }
  // Rows updated, inserted and deleted so far.
  int64_t RowsApplied() const { return updated_ + inserted_ + deleted_; }

 private:
  struct Stream {
    std::string tableName, keyColName, keyColType;
    int64_t version = 0;
  };
  Result<void> Start(const BaseSqlMsg& first);
  Result<void> ApplyChunk();
  // True when the chunk ran and committed whole; false when it must be replayed.
  bool RunChunkBatch(const RowPresence& presence);
  Result<void> ReplayChunk();
  Result<void> ApplyOne(const BaseSqlMsg& message);
  void StrikeOut(const RowPresence& presence);
  Result<void> DeleteStaleRows();

  DbSession& db_;
  const bool isSyncAll_;
  std::optional<Stream> first_;
  LocalKeyList localKeys_;
  std::vector<BaseSqlMsg> chunk_;
  std::unordered_set<std::string> chunkKeys_;  // coarse keys: a repeated row starts a new chunk
  size_t chunkBytes_ = 0;
  int64_t updated_ = 0, inserted_ = 0, deleted_ = 0;
};

// The whole batch at once: one table, in the order received; empty is an error. Stores the
// first message's version at the end.
Result<std::string> UpdateInsertLocalDb(DbSession& db, const std::vector<BaseSqlMsg>& baseSQLMsgList, bool isSyncAll);

}  // namespace orvik
