/*
 * Maps T_CREDIT rows and adds up a bill's credit in the database instead of loading the rows. The
 * sum counts only rows of the stored-value card type, and the bill ID is escaped because it is
 * pasted into a quoted literal.
 */
#include "store/credit.h"

#include <fmt/format.h>

#include "store/checkout.h"
#include "store/sql_text.h"
#include "store/stored_value_sum.h"

namespace orvik {

const std::vector<RecordField<SQLCredit>>& SQLCredit::Fields() {
  static const std::vector<RecordField<SQLCredit>> fields{
      {"F_ID", &SQLCredit::ID},
      {"F_CLIENTID", &SQLCredit::ClientID},
      {"F_CREDITMONEY", &SQLCredit::CreditMoney},
  };
  return fields;
}

Result<float> SQLCredit::GetCreditSumByCheckOutID(const std::string& checkOutID) const {
  return QuerySum(*Db, fmt::format("select sum(F_CREDITMONEY) as Sum from T_CREDIT where F_CheckOutId = '{}' and "
                                   "F_Type = '{}'",
                                   QuoteEscaped(checkOutID), kStoredValueCardType));
}

}  // namespace orvik
