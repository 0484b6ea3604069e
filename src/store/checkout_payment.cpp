/*
 * Maps payment rows and sums what was paid on a bill by stored-value card, the figure
 * GetCheckOutMsg sends as the bill's money.
 */
#include "store/checkout_payment.h"

#include <fmt/format.h>

#include "store/checkout.h"
#include "store/sql_text.h"
#include "store/stored_value_sum.h"

namespace orvik {

const std::vector<RecordField<SQLCheckOutPayment>>& SQLCheckOutPayment::Fields() {
  static const std::vector<RecordField<SQLCheckOutPayment>> fields{
      {"F_ID", &SQLCheckOutPayment::ID},
      {"F_CLIENTID", &SQLCheckOutPayment::ClientID},
      {"F_INTEGRAL", &SQLCheckOutPayment::Integral},
  };
  return fields;
}

Result<float> SQLCheckOutPayment::GetClientPaySumByCheckOutID(const std::string& checkOutID) const {
  // SQL's sum over no matching rows is null, not 0. The card type is a fixed text without quotes,
  // so only the id needs escaping.
  return QuerySum(*Db, fmt::format("select sum(F_Gathering) as Sum from T_CHECKOUTPAYMENT where F_CheckOutId = '{}' "
                                   "and F_Type = '{}'",
                                   QuoteEscaped(checkOutID), kStoredValueCardType));
}

}  // namespace orvik
