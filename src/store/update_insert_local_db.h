#pragma once
// Applying a batch of server rows to the local database: update the rows present, insert the
// missing ones, run the deletes, and for a full copy remove the local rows the server lacks.
#include <string>
#include <vector>

#include "core/result.h"
#include "store/database.h"
#include "store/row_statements.h"

namespace orvik {

// Failed statements end the batch with texts the error repair recognises:
inline constexpr const char* kInsertFailedPrefix = "同步基础表时插入信息失败：";
inline constexpr const char* kUpdateFailedPrefix = "同步基础表时更新数据失败";

// The batch is of one table, in the order received. `isSyncAll`: it is the table's complete
// content, so local rows it lacks are deleted. `storeVersion` off leaves the catalogue version
// as it is (a batch that arrived only in part). Returns a summary line for batches of more
// than 100 rows, otherwise empty text.
Result<std::string> UpdateInsertLocalDb(DbSession& db, const std::vector<BaseSqlMsg>& baseSQLMsgList, bool isSyncAll,
                                        bool storeVersion = true);

}  // namespace orvik
