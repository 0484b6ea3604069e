#include "ledger_rotation.h"

#include "store/accessor_on.h"

namespace orvik {

Result<void> RotateLedger(DbTransaction& transaction, std::initializer_list<const char*> dropKinds,
                          const std::vector<GorpVersion>& rows) {
  const auto ledger = AccessorOn<GorpVersion>(transaction);
  // A delete's outcome is not examined: the saves that follow decide the rotation.
  for (const char* kind : dropKinds) (void)ledger.DelByType(kind);
  for (const GorpVersion& row : rows) {
    if (auto saved = ledger.Save(row); !saved) {
      if (auto rolledBack = transaction.Rollback(); !rolledBack) return rolledBack;
      return saved;
    }
  }
  return transaction.Commit();
}

}  // namespace orvik
