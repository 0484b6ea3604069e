#pragma once
// A table record used as an accessor: empty, with only its handle set.
#include "store/database.h"

namespace orvik {

template <class Record>
Record AccessorOn(DbSession& db) {
  Record accessor{};
  accessor.Db = &db;
  return accessor;
}

}  // namespace orvik
