/*
 * Maps two T_CONSUME columns and selects the rows of one reception through the session in Db,
 * which must be set first.
 */
#include "store/consume.h"

namespace orvik {

const std::vector<RecordField<SQLConsume>>& SQLConsume::Fields() {
  static const std::vector<RecordField<SQLConsume>> fields{
      {"F_ID", &SQLConsume::ID},
      {"F_RECEIVEID", &SQLConsume::ReceiveID},
  };
  return fields;
}

Result<std::vector<SQLConsume>> SQLConsume::GetByReceiveID(const std::string& receiveID) const {
  return SelectWhere<SQLConsume>(*Db, "F_RECEIVEID = ?", {receiveID});
}

}  // namespace orvik
