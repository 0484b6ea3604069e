/*
 * Reads shop parameters and gives a shop its own copies of the template rows, which are those
 * whose F_SHOPID is null. Each method works through Db, which must be set first.
 */
#include "store/worker_queue_parameter.h"

#include <algorithm>

namespace orvik {

const std::vector<RecordField<SQLWorkerQueueParameter>>& SQLWorkerQueueParameter::Fields() {
  using P = SQLWorkerQueueParameter;
  static const std::vector<RecordField<P>> fields{
      {"F_KEY", &P::Key},       {"F_ID", &P::ID},         {"F_VALUE", &P::Value},
      {"F_SHOPID", &P::ShopID}, {"F_REMARK", &P::Remark}, {"F_ISHIDE", &P::IsHide},
      {"F_TYPE", &P::Type},     {"F_VERSION", &P::Version}, {"F_ADDDATE", &P::AddDate},
  };
  return fields;
}

Result<int64_t> SQLWorkerQueueParameter::GetCountByShop(const std::string& shopID) const {
  // In SQL "= null" matches no row, so the templates need a condition of their own.
  if (shopID == "NULL") return CountWhere<SQLWorkerQueueParameter>(*Db, "F_SHOPID is null");
  return CountWhere<SQLWorkerQueueParameter>(*Db, "F_SHOPID = ?", {shopID});
}

Result<std::string> SQLWorkerQueueParameter::GetValueByIDShop(const std::string& id, const std::string& shopID) const {
  auto row = SelectFirst<SQLWorkerQueueParameter>(*Db, "F_ID = ? and F_SHOPID = ?", {id, shopID});
  if (!row) return std::unexpected(row.error());
  return row->Value;
}

// Can be repeated: parameters the shop already has, matched by ID, are left alone with their
// values. If an insert fails, the copies made so far stay and a later call adds the rest.
Result<void> SQLWorkerQueueParameter::InitShop(const std::string& shopID) const {
  auto templates = SelectWhere<SQLWorkerQueueParameter>(*Db, "F_SHOPID is null ");
  if (!templates) return std::unexpected(templates.error());
  auto own = SelectWhere<SQLWorkerQueueParameter>(*Db, "F_SHOPID = ?", {shopID});
  if (!own) return std::unexpected(own.error());
  for (const auto& parameter : *templates) {
    bool present = std::any_of(own->begin(), own->end(), [&](const auto& mine) { return mine.ID == parameter.ID; });
    if (present) continue;
    SQLWorkerQueueParameter copy = parameter;
    copy.ShopID = shopID;
    // ID "P1" for shop "S2" gives the key "P1S2", which keeps the copy's key apart from the
    // template's.
    copy.Key = parameter.ID + shopID;
    if (auto inserted = InsertRecord(*Db, copy); !inserted) return inserted;
  }
  return {};
}

}  // namespace orvik
