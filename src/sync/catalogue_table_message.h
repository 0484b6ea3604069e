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

// An accessor of the catalogue on the given handle.
inline SynBaseTable CatalogueOn(DbSession& db) {
  SynBaseTable catalogue{};
  catalogue.Db = &db;
  return catalogue;
}

}  // namespace orvik
