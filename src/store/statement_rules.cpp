/*
 * Answers yes-or-no questions about table and column names from fixed lists in memory, without
 * touching the database. The column tests compare names exactly, while the shop test upper-cases
 * its argument first, so a new entry has to be spelled to suit the function that reads it.
 */
#include "store/statement_rules.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "util/ascii_case.h"

namespace orvik {

namespace {

struct LeftOut {
  std::string_view table;
  std::vector<std::string_view> columns;
};

// Built once, on the first call. Keep all columns of a table in one entry: the lookup stops at the
// first entry with the table's name, so a second one would not be reached.
const std::vector<LeftOut>& LeftOutColumns() {
  static const std::vector<LeftOut> rules{
      {"T_CARDTYPE",
       {"F_CONTINUEDEDUCTTYPE", "F_CONTINUEDEDUCT", "F_ISPACKAGECARD", "F_FIRSTSUPLIMITMONEY",
        "F_CONTINUESUPLIMITMONEY", "F_FIRSTSUPLIMITTYPE", "F_CONTINUESUPLIMITTYPE", "F_TYPE", "F_SupplementShop",
        "F_DAYUSEAMOUNT", "F_VALIDITY", "F_LIMITTYPE", "F_ConsumeShop", "F_FIRSTSUPLDEDUCTMONEY",
        "F_FIRSTSUPLDEDUCTTYPE", "F_CONTINUESUPLDEDUCTMONEY", "F_CONTINUESUPLDEDUCTTYPE"}},
      {"T_WORKER", {"F_ROOMAREALIST"}},
      {"T_SCHEDULE", {"F_STATE"}},
      {"T_PackageTicket", {"F_SUPPLEMENTRULEID"}},
      {"T_WORKERQUEUE", {"F_CLOCKTIME"}},
      {"T_SOUNDSETUP", {"F_GOODSTYPE1ID"}},
      {"T_CHECKOUTTYPE", {"F_ISCASH", "F_CONSUMETYPE"}},
      {"T_TICKETTYPE", {"F_DeductConsumeType", "F_DeductType"}},
      {"T_SHOPGROUP", {"F_FATHER"}},
      {"T_PackageTicketType", {"F_DayUseAmount"}},
      {"T_SHOP", {"F_CANVIPSHOP", "F_CANREBATESHOP", "F_CANSUPPLEMENTSHOP", "F_ISSTOP"}},
      {"T_ROOM", {"F_WXURL", "F_TICKET", "F_URL"}},
  };
  return rules;
}

// Entries must be upper case, because the name looked up is upper-cased before the search:
// "t_Room" becomes "T_ROOM" and is found.
constexpr std::array<std::string_view, 4> kShopFilteredTables{"T_XUNLING", "T_SMARTLIST", "T_ROOM", "T_HANDBRAND"};

}  // namespace

// "T_ROOM" with "F_URL" gives true, with "F_Url" false; a table without an entry leaves out
// nothing.
bool IsLeftOutColumn(std::string_view tableName, std::string_view columnName) {
  for (const auto& rule : LeftOutColumns()) {
    if (rule.table == tableName)
      return std::find(rule.columns.begin(), rule.columns.end(), columnName) != rule.columns.end();
  }
  return false;
}

bool IsNullOnEmptyColumn(std::string_view tableName, std::string_view columnName) {
  return tableName == "T_CHECKOUTPAYMENT" && columnName == "F_CLIENTID";
}

bool IsShopFilteredTable(std::string_view tableName) {
  const std::string upper = AsciiUpper(tableName);
  return std::find(kShopFilteredTables.begin(), kShopFilteredTables.end(), upper) != kShopFilteredTables.end();
}

}  // namespace orvik
