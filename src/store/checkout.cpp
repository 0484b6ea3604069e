/*
 * Reads settled bills and moves them through their upload state. SetSyncData has to run before
 * GetNeedSyncData, which returns just the bills in state 6, including any still claimed from an
 * earlier batch. Db must be set before a query method is called.
 */
#include "store/checkout.h"

#include "store/exec_statement.h"
#include "store/id_chunks.h"

namespace orvik {

// F_ISCHECKED is not mapped, so a loaded record does not show its upload state.
const std::vector<RecordField<SQLCheckOut>>& SQLCheckOut::Fields() {
  static const std::vector<RecordField<SQLCheckOut>> fields{
      {"F_ID", &SQLCheckOut::ID},
      {"F_CLIENTID", &SQLCheckOut::ClientID},
      {"F_DATETIME", &SQLCheckOut::DateTime},
      {"F_INTEGRAL", &SQLCheckOut::Integral},
  };
  return fields;
}

Result<SQLCheckOut> SQLCheckOut::GetByID(const std::string& id) const {
  return SelectFirst<SQLCheckOut>(*Db, "F_Id = ?", {id});
}

Result<std::vector<SQLCheckOut>> SQLCheckOut::GetNeedSyncData() const {
  return ReadRecords<SQLCheckOut>(*Db, "SELECT * FROM T_CHECKOUT  WHERE F_ISCHECKED = 6");
}

Result<void> SQLCheckOut::SetSyncData() const { return ExecStatement(*Db, kClaimCheckOutSql); }

// Counts claimed bills, so new bills still waiting for SetSyncData are not included.
Result<int64_t> SQLCheckOut::GetNeedUploadCount() const {
  return CountWhere<SQLCheckOut>(*Db, "F_ISCHECKED = ?", {std::string("6")});
}

Result<void> SQLCheckOut::SetUploadEnd(const std::vector<std::string>& ids) const {
  for (auto& chunk : IdChunks<std::string>(ids)) {
    if (auto done = Db->Exec(kCheckOutUploadedSql, {std::move(chunk)}); !done) return std::unexpected(done.error());
  }
  return {};
}

}  // namespace orvik
