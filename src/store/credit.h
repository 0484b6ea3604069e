#pragma once
// T_CREDIT, the amounts of a bill put on credit.
#include <string>
#include <vector>

#include "core/result.h"
#include "store/record.h"

namespace orvik {

struct SQLCredit {
  DbSession* Db = nullptr;
  std::string ID;
  std::string ClientID;
  double CreditMoney = 0;

  static const char* TableName() { return "T_CREDIT"; }
  static const std::vector<RecordField<SQLCredit>>& Fields();

  // The bill's stored-value-card credit; 0 when it has none, 0 beside an error.
  Result<float> GetCreditSumByCheckOutID(const std::string& checkOutID) const;
};

}  // namespace orvik
