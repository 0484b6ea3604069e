#pragma once
// The rows under a batch of bills or receptions, read with one query per table for the whole
// batch and handed out per parent: a batch of 50 bills costs a few round trips instead of a few
// dozen for each bill. A parent is matched to its rows by the link column's text, letter case
// and trailing blanks aside, as the shop's collation compares them.
#include <map>
#include <string>
#include <vector>

#include "core/result.h"
#include "store/checkout.h"
#include "store/database.h"
#include "store/row_statements.h"
#include "store/syn_base_table.h"

namespace orvik {

struct BillRow {
  std::string id;    // the row's key column, as text
  std::string link;  // the column that names its parent, as text
  BaseSqlMsg statements;
};

class BillRows {
 public:
  // Everything the bills' messages carry: the bill rows, their stored-value sums, their child
  // rows and their receptions with everything under them.
  static Result<BillRows> ForBills(DbSession& db, const std::vector<SQLCheckOut>& bills);
  // Everything the receptions' messages carry.
  static Result<BillRows> ForReceptions(DbSession& db, const std::vector<std::string>& receptionIds);

  // The child tables of the catalogue (mode 4), highest priority first.
  const std::vector<SynBaseTable>& ChildTables() const { return children_; }
  // The rows of `table` whose link column `linkColumn` (as read, any case) names `parentId`, in
  // the order the database gave them.
  const std::vector<BillRow>& RowsOf(const std::string& table, const std::string& linkColumn,
                                     const std::string& parentId) const;
  struct Reception {
    std::string checkOutId;  // empty for an open reception
    BaseSqlMsg statements;
  };
  // A reception of the batch; none when its row is gone.
  const Reception* ReceptionOf(const std::string& receptionId) const;
  float StoredValuePaid(const std::string& billId) const;
  float StoredValueCredited(const std::string& billId) const;

 private:
  using Groups = std::map<std::string, std::vector<BillRow>>;

  // The rows of `table` under the given parents, grouped by parent.
  Result<void> Read(DbSession& db, const std::string& table, const std::string& keyColName,
                    const std::string& keyColType, const std::string& linkColumn,
                    const std::vector<std::string>& parentIds);
  Result<void> ReadChildren(DbSession& db, const std::string& linkColumn, const std::vector<std::string>& parentIds);
  Result<void> ReadUnderReceptions(DbSession& db, const std::vector<std::string>& receptionIds);
  Result<void> ReadSums(DbSession& db, const std::vector<std::string>& billIds);
  std::vector<std::string> IdsOf(const std::string& table, const std::string& linkColumn) const;

  std::vector<SynBaseTable> children_;
  std::map<std::string, Groups> tables_;  // by table and link column
  std::map<std::string, Reception> receptions_;
  std::map<std::string, float> paid_, credited_;
};

}  // namespace orvik
