/*
 * Looks up and changes single entries of T_SYSTEM by F_ID. The lookup binds the id as a parameter,
 * while the update pastes its values into the statement and therefore has to escape them.
 */
#include "store/system_table.h"

#include "store/sql_text.h"

namespace orvik {

const std::vector<RecordField<System>>& System::Fields() {
  static const std::vector<RecordField<System>> fields{
      {"F_ID", &System::ID},     {"F_VALUE", &System::Value},     {"F_REMARK", &System::Remark},
      {"F_TYPE", &System::Type}, {"F_VERSION", &System::Version}, {"F_ADDDATE", &System::AddDate},
  };
  return fields;
}

Result<std::string> System::GetValueByID(const std::string& id) const {
  auto row = SelectFirst<System>(*Db, "F_ID = ?", {id});
  if (!row) return std::unexpected(row.error());
  return row->Value;
}

// Inserts nothing: an unknown id gives 0, just as a failed statement does, so a caller cannot tell
// the two apart.
int64_t System::UpdateValue(const std::string& id, const std::string& value) const {
  auto changed = Db->Exec("update T_SYSTEM set F_VALUE = '" + QuoteEscaped(value) + "'  where F_ID = '" +
                          QuoteEscaped(id) + "'");
  return changed.value_or(0);
}

}  // namespace orvik
