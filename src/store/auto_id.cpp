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
    // Only ever raised: the till may have taken numbers since the agent read the counter, and
    // lowering it would hand those numbers out a second time. Ids come from the server.
    auto updated = Db->Exec(fmt::format(
        "update T_AutoId set F_Value = {} where F_Id = '{}' and F_ShopId = '{}' and (F_Value < {} or F_Value is null)",
        counter.Value, QuoteEscaped(counter.Id), QuoteEscaped(counter.ShopId), counter.Value));
    if (!updated) {
      StdLog(std::string("更新autoId表出错，id: ") + " " + counter.Id + " " + updated.error().message);
      continue;
    }
    if (*updated != 0) continue;
    // Only a counter that is really missing is inserted: one already at or above the answer
    // stays as it is, and a second row would hand out numbers twice.
    auto existing = GetByIDShop(counter.Id, counter.ShopId);
    if (existing) continue;
    if (!existing.error().IsNotFound()) {
      StdLog(std::string("更新autoId表出错，id: ") + " " + counter.Id + " " + existing.error().message);
      continue;
    }
    if (auto inserted = InsertRecord(*Db, counter); !inserted) {
      StdLog(std::string("插入autoId表出错，id: ") + " " + counter.Id + " " + inserted.error().message);
    }
  }
  return {};
}

}  // namespace orvik
