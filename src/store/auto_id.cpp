#include "store/auto_id.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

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

namespace {

std::optional<int32_t> SentValue(const std::vector<SQLAutoID>& sent, const SQLAutoID& counter) {
  auto found = std::ranges::find_if(
      sent, [&](const SQLAutoID& s) { return s.Id == counter.Id && s.ShopId == counter.ShopId; });
  if (found == sent.end()) return std::nullopt;
  return found->Value;
}

// One statement decides, so a number the till takes between a read and the write still counts:
// the value is written when the counter still stands where the agent sent it from, otherwise
// only raised. Ids come from the server and are quoted.
std::string CounterUpdate(const SQLAutoID& counter, std::optional<int32_t> sent) {
  const std::string id = QuoteEscaped(counter.Id);
  const std::string shop = QuoteEscaped(counter.ShopId);
  if (sent) {
    return fmt::format(
        "update T_AutoId set F_Value = {0} where F_Id = '{1}' and F_ShopId = '{2}' and "
        "(F_Value = {3} or F_Value < {0} or F_Value is null)",
        counter.Value, id, shop, *sent);
  }
  return fmt::format(
      "update T_AutoId set F_Value = {0} where F_Id = '{1}' and F_ShopId = '{2}' and (F_Value < {0} or F_Value is null)",
      counter.Value, id, shop);
}

}  // namespace

Result<void> SQLAutoID::SaveList(const std::vector<SQLAutoID>& list, const std::vector<SQLAutoID>& sent) const {
  if (Db == nullptr) return Fail("批量保存autoId表出错，数据连接为空！");
  for (const auto& counter : list) {
    auto updated = Db->Exec(CounterUpdate(counter, SentValue(sent, counter)));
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
