#pragma once
// Which of a list of keys name rows of a table, decided by the database's own comparison (the
// column's collation, trailing blanks, number forms), in one query per few hundred keys.
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "store/database.h"

namespace orvik {

struct RowPresence {
  std::vector<bool> present;              // one per key, in the order given
  std::vector<std::string> matchedKeys;   // the stored keys matched, as FindAllFieldValues writes them
};

// A row's key column and its key literal as it stands in a statement's condition.
struct KeyCondition {
  std::string keyColName, key;
};

// `keyColType` says how stored keys are written back ("int" bare, any other quoted). No two keys
// may have the same coarse form (CoarseKey with `keyColType`): the database could match one row
// for both, and which of them it stands for is not told. Callers split such keys.
Result<RowPresence> FindPresentRows(DbSession& db, const std::string& tableName, const std::string& keyColType,
                                    std::span<const KeyCondition> keys);

}  // namespace orvik
