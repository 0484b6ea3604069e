#include "store/checkout_message.h"

#include <fmt/format.h>

#include "store/accessor_on.h"
#include "store/bill_statements.h"
#include "store/receive_message.h"
#include "store/rfc3339_text.h"

namespace orvik {

void BuildCheckOutMsg(const BillRows& rows, const SQLCheckOut& bill, CheckOutMsg& message) {
  message.Clear();
  const std::vector<BillRow>& billRow = rows.RowsOf("T_CHECKOUT", "F_ID", bill.ID);
  if (billRow.empty()) return;

  message.set_id(bill.ID);
  message.set_clientid(bill.ClientID);
  message.set_money(rows.StoredValuePaid(bill.ID));
  message.set_datetime(Rfc3339Text(bill.DateTime));
  message.set_integral(static_cast<float>(bill.Integral));
  message.set_creditmoney(rows.StoredValueCredited(bill.ID));
  *message.mutable_sqlmsg() = billRow.front().statements;

  for (const SynBaseTable& child : rows.ChildTables()) {
    if (!IsLinkedBy(child, "F_CHECKOUTID")) continue;
    const std::vector<BillRow>& childRows = rows.RowsOf(child.BaseTableName, child.FKColName, bill.ID);
    if (childRows.empty()) continue;
    TableSQLMsg table = TableHeader(child);
    for (const BillRow& row : childRows) *table.add_baseitems() = row.statements;
    *message.add_tableitems() = std::move(table);
  }

  for (const BillRow& reception : rows.RowsOf("T_RECEIVE", "F_CHECKOUTID", bill.ID)) {
    BuildReceiveMsg(rows, reception.id, *message.add_receiveitems());
  }
}

Result<void> GetCheckOutMsg(DbSession& db, const std::string& checkOutID, CheckOutMsg& message) {
  message.Clear();
  auto bill = AccessorOn<SQLCheckOut>(db).GetByID(checkOutID);
  if (!bill) {
    if (bill.error().IsNotFound()) return {};
    return std::unexpected(bill.error());
  }
  auto rows = BillRows::ForBills(db, {*bill});
  if (!rows) return std::unexpected(rows.error());
  BuildCheckOutMsg(*rows, *bill, message);
  return {};
}

Result<std::vector<CheckOutMsg>> GetCheckOutMsgs(DbSession& db, const std::vector<SQLCheckOut>& bills) {
  auto rows = BillRows::ForBills(db, bills);
  if (!rows) return std::unexpected(rows.error());
  std::vector<CheckOutMsg> messages(bills.size());
  for (size_t b = 0; b < bills.size(); ++b) BuildCheckOutMsg(*rows, bills[b], messages[b]);
  return messages;
}

}  // namespace orvik
