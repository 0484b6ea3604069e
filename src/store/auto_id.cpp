#include "store/auto_id.h"

#include <fmt/format.h>

#include "log/logger.h"
#include "store/sql_text.h"

namespace orvik {

const std::vector<RecordField<SQLAutoID>>& SQLAutoID::Fields() {
  static const std::vector<RecordField<SQLAutoID>> fields{
      {"F_ID", &SQLAutoID::Id},         {"F_TYPE", &SQLAutoID::AutoIdType}, {"F_VALUE", &SQLAutoID::Value},
      {"F_FORMAT", &SQLAutoID::Format}, {"F_REMARK", &SQLAutoID::Remark},   {"F_SHOPID", &SQLAutoID::ShopId},
  };
  return fields;
}

Result<std::vector<SQLAutoID>> SQLAutoID::GetByShop(const std::string& shopID) const {
  return SelectWhere<SQLAutoID>(*Db, "F_ShopID = ?", {shopID});
}

Result<std::vector<SQLAutoID>> SQLAutoID::GetNeedSyncByShop(const std::string& shopID) const {
  return GetByShop(shopID);
}

Result<SQLAutoID> SQLAutoID::GetByIDShop(const std::string& id, const std::string& shopID) const {
  return SelectFirst<SQLAutoID>(*Db, "F_Id = ? and F_ShopId = ?", {id, shopID});
}

Result<void> SQLAutoID::SaveList(const std::vector<SQLAutoID>& list) const {
  if (Db == nullptr) return Fail("批量保存autoId表出错，数据连接为空！");
  for (const auto& counter : list) {
    // Ids come from the server.
    auto updated = Db->Exec(fmt::format("update T_AutoId set F_Value = {} where F_Id = '{}' and F_ShopId = '{}'",
                                        counter.Value, QuoteEscaped(counter.Id), QuoteEscaped(counter.ShopId)));
    // Only a counter that is really missing is inserted: after a failed update (a lock
    // time-out, say) an insert would make a second counter and hand out numbers twice.
    if (!updated) {
      StdLog(std::string("更新autoId表出错，id: ") + " " + counter.Id + " " + updated.error().message);
      continue;
    }
    if (*updated != 0) continue;
    if (auto inserted = InsertRecord(*Db, counter); !inserted) {
      StdLog(std::string("插入autoId表出错，id: ") + " " + counter.Id + " " + inserted.error().message);
    }
  }
  return {};
}

}  // namespace orvik
