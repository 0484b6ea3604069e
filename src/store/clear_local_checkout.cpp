/*
 * Deletes old bill data of one shop with three separate statements built from one escaped shop ID
 * and one day count. The day count comes from the shop's parameter and is checked before the first
 * delete, so an unreadable value deletes nothing. Receptions and credits find their bills by a
 * subquery on T_CheckOut, so the bills have to go last.
 */
#include "store/clear_local_checkout.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <string_view>

#include "store/accessor_on.h"
#include "store/sql_text.h"
#include "store/worker_queue_parameter.h"

namespace orvik {

namespace {

// A decimal integer with an optional sign and nothing else. A negative count is refused as
// well: it would reach into the future, and "GetDate()--N" would turn the rest of the statement
// into a comment.
std::optional<int> ParseDays(std::string_view text) {
  // from_chars accepts a minus but no plus, so the plus is dropped first. "+30" gives 30, while
  // "30 " is refused because parsing stops before the end.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int days = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), days);
  if (text.empty() || failure != std::errc() || end != text.data() + text.size() || days < 0) return std::nullopt;
  return days;
}

// The message template is chosen at run time, hence fmt::runtime; it needs one "{}" for the
// database's message.
Result<void> Run(DbSession& db, const std::string& sql, const char* failedFormat) {
  if (auto done = db.Exec(sql); !done) return Fail(fmt::format(fmt::runtime(failedFormat), done.error().message));
  return {};
}

}  // namespace

Result<void> ClearLocalCheckOut(DbSession& db, const std::string& shopID) {
  auto value = AccessorOn<SQLWorkerQueueParameter>(db).GetValueByIDShop("InputDeleteCheckOutDays", shopID);
  if (!value) return std::unexpected(value.error());
  const std::optional<int> days = ParseDays(*value);
  if (!days) return Fail(fmt::format("店内参数值清空帐单天数出错：{}", *value));

  const std::string shop = QuoteEscaped(shopID);
  // With 30 days, both the bill and the reception must be older than GetDate()-30. Bills named as
  // F_PRIORCHECKOUTID by a reception are spared. The subquery leaves NULLs out because "not in"
  // over a list holding a NULL is never true, and nothing would be deleted.
  const std::string receptions =
      "Delete From T_Receive  where F_CheckOutID in" + std::string(59, ' ') +
      fmt::format("\n\t(Select F_ID From T_CheckOut  where F_ShopID = '{0}' and F_DateTime < (Select GetDate()-{1})  "
                  "and F_ISCHECKED=1\n\t and not F_ID in (select F_PRIORCHECKOUTID From T_Receive where not "
                  "F_PRIORCHECKOUTID is NULL)\n\t) and F_PRIORCHECKOUTID is NULL and F_DATETIME <  (Select "
                  "GetDate()-{1}) ",
                  shop, *days);
  if (auto done = Run(db, receptions, "清空历史数据接待单出错， {}"); !done) return done;

  // The age limit applies twice here too: to the bill and to the credit's own date.
  const std::string credits = fmt::format(
      "Delete From t_credit  where F_CheckOutID in \n\t(Select F_ID From T_CheckOut  where F_ShopID =  '{0}' and "
      "F_ISCHECKED=1 and F_DateTime < (Select GetDate()-{1}))\n and F_CREDITDATE < (Select GetDate()-{1}) ",
      shop, *days);
  if (auto done = Run(db, credits, "清空挂账数据接待单出错， {}"); !done) return done;

  const std::string bills = fmt::format(
      "Delete From T_CheckOut  where F_ShopID =  '{0}' and F_DateTime < (Select GetDate()-{1}) and "
      "F_ISCHECKED=1\n\t\t\t\t\t and not F_ID in (select F_PRIORCHECKOUTID From T_Receive where not F_PRIORCHECKOUTID "
      "is NULL)\n\t\t\t\t\t and F_ID in (select F_CHECKOUTID from T_RECEIVE where F_DATETIME < (Select GetDate()-{1})) ",
      shop, *days);
  return Run(db, bills, "清空账单数据接待单出错， {}");
}

}  // namespace orvik
