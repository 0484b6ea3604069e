/*
 * Reads T_RECEIVE rows by id or by F_CHECKOUTID and deletes them by id, on the session in Db,
 * which must be set before any of these calls.
 */
#include "store/receive.h"

#include "store/exec_statement.h"
#include "store/id_chunks.h"

namespace orvik {

const std::vector<RecordField<SQLReceive>>& SQLReceive::Fields() {
  static const std::vector<RecordField<SQLReceive>> fields{
      {"F_ID", &SQLReceive::ID},
      {"F_CHECKOUTID", &SQLReceive::CheckOutID},
  };
  return fields;
}

Result<SQLReceive> SQLReceive::GetByID(const std::string& id) const {
  // The select may bring columns that Fields() does not list; ReadRecords skips them.
  auto rows = ReadRecords<SQLReceive>(*Db, "select * from T_RECEIVE where F_ID = ?", {id});
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::unexpected(RecordNotFound());
  return std::move(rows->front());
}

Result<std::vector<SQLReceive>> SQLReceive::GetByCheckOutID(const std::string& checkOutID) const {
  return SelectWhere<SQLReceive>(*Db, "F_CHECKOUTID = ?", {checkOutID});
}

Result<void> SQLReceive::DeleteByIDs(const std::vector<std::string>& ids) const {
  // Each chunk is a delete of its own, so a failure stops the loop after earlier chunks have
  // already been executed.
  for (auto& chunk : IdChunks<std::string>(ids)) {
    if (auto done = ExecStatement(*Db, "delete from T_RECEIVE where F_ID in (?)", {std::move(chunk)}); !done) return done;
  }
  return {};
}

}  // namespace orvik
