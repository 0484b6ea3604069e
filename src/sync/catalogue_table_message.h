#pragma once
// The table message a catalogue row stands for in table requests and statement generation.
#include "store/change_tracking.h"
#include "store/syn_base_table.h"

namespace orvik {

inline UpdateTableMsg CatalogueTableMessage(const SynBaseTable& row) {
  UpdateTableMsg message;
  message.set_tablename(row.BaseTableName);
  message.set_keycolname(row.KeyColName);
  message.set_keycoltype(row.KeyColType);
  message.set_curverion(row.SysChangeVersion);
  return message;
}

}  // namespace orvik
