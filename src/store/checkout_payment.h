#pragma once
// T_CHECKOUTPAYMENT, the payments of a bill.
#include <string>
#include <vector>

#include "core/result.h"
#include "store/record.h"

namespace orvik {

struct SQLCheckOutPayment {
  DbSession* Db = nullptr;
  std::string ID;
  std::string ClientID;
  double Integral = 0;

  static const char* TableName() { return "T_CHECKOUTPAYMENT"; }
  static const std::vector<RecordField<SQLCheckOutPayment>>& Fields();

  // What the bill's client paid by stored-value card; 0 when nothing, 0 beside an error.
  Result<float> GetClientPaySumByCheckOutID(const std::string& checkOutID) const;
};

}  // namespace orvik
