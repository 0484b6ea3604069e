/*
 * Assembles one bill from several queries into a single message. GetCheckOutMsg reads the
 * child-table catalogue, the bill row as statements, and the same bill as a typed record for the
 * summary fields. It then adds the rows of child tables linked by F_CHECKOUTID and has
 * GetReceiveMsg build each reception. The first error ends the work, so the message may be used
 * only after success.
 */
#include "store/accessor_on.h"
#include "store/checkout_message.h"

#include <fmt/format.h>

#include "store/bill_statements.h"
#include "store/checkout.h"
#include "store/checkout_payment.h"
#include "store/credit.h"
#include "store/receive.h"
#include "store/receive_message.h"
#include "store/rfc3339_text.h"
#include "store/sql_text.h"

namespace orvik {

namespace {

struct StoredValueSums {
  float paid = 0;
  float credited = 0;
};

Result<StoredValueSums> ReadStoredValueSums(DbSession& db, const SQLCheckOut& bill) {
  // Without a client there is no card holder to account for, so both sums stay 0 and no query
  // runs.
  if (bill.ClientID.empty()) return StoredValueSums{};
  auto paid = AccessorOn<SQLCheckOutPayment>(db).GetClientPaySumByCheckOutID(bill.ID);
  if (!paid) return std::unexpected(paid.error());
  auto credited = AccessorOn<SQLCredit>(db).GetCreditSumByCheckOutID(bill.ID);
  if (!credited) return std::unexpected(credited.error());
  return StoredValueSums{*paid, *credited};
}

}  // namespace

Result<void> GetCheckOutMsg(DbSession& db, const std::string& checkOutID, CheckOutMsg& message) {
  message.Clear();
  auto children = ReadChildTables(db);
  if (!children) return std::unexpected(children.error());

  auto billRow = GenerateFor(db, fmt::format("select * from T_CHECKOUT where F_ID = '{}'", QuoteEscaped(checkOutID)),
                             "T_CHECKOUT", "F_ID", "string");
  if (!billRow) return std::unexpected(billRow.error());
  // Clear has already emptied the message, so an empty id tells the caller that the bill is gone.
  if (billRow->empty()) return {};

  // A second read of the same bill: the statements carry the whole row, while the typed record
  // supplies the summary fields. If the bill vanishes between the two reads, this is an error, not
  // an empty message.
  auto bill = AccessorOn<SQLCheckOut>(db).GetByID(checkOutID);
  if (!bill) return std::unexpected(bill.error());
  auto sums = ReadStoredValueSums(db, *bill);
  if (!sums) return std::unexpected(sums.error());

  message.set_id(checkOutID);
  message.set_clientid(bill->ClientID);
  message.set_money(sums->paid);
  message.set_datetime(Rfc3339Text(bill->DateTime));
  // The message field is a float, so large values are rounded: 16777217 becomes 16777216.
  message.set_integral(static_cast<float>(bill->Integral));
  message.set_creditmoney(sums->credited);
  *message.mutable_sqlmsg() = std::move(billRow->front());

  for (const SynBaseTable& child : *children) {
    if (!IsLinkedBy(child, "F_CHECKOUTID")) continue;
    auto rows = GenerateFor(db, ChildRowsSelect(child, checkOutID), child.BaseTableName, child.KeyColName,
                            child.KeyColType);
    if (!rows) return std::unexpected(rows.error());
    // A child table without rows is left out altogether; no delete item is sent for it.
    if (rows->empty()) continue;
    TableSQLMsg table = TableHeader(child);
    AddRows(table, std::move(*rows));
    *message.add_tableitems() = std::move(table);
  }

  auto receptions = AccessorOn<SQLReceive>(db).GetByCheckOutID(checkOutID);
  if (!receptions) return std::unexpected(receptions.error());
  for (const SQLReceive& reception : *receptions) {
    ReceiveMsg built;
    // Built apart and added only when complete, so a failed reception never ends up in the
    // message.
    if (auto done = GetReceiveMsg(db, reception.ID, built); !done) return done;
    *message.add_receiveitems() = std::move(built);
  }
  return {};
}

}  // namespace orvik
