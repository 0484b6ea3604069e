#pragma once
// Per-table rules for generated statements: columns the other side does not have, a column that
// must not hold the empty text, and the tables whose rows belong to one shop.
#include <string_view>

namespace orvik {

// Columns left out of insert and update statements; names compared exactly, case included.
bool IsLeftOutColumn(std::string_view tableName, std::string_view columnName);

// T_CHECKOUTPAYMENT.F_CLIENTID: an empty text is written as NULL.
bool IsNullOnEmptyColumn(std::string_view tableName, std::string_view columnName);

// Tables whose selects are restricted to one shop through F_SHOPID (any case of the name).
bool IsShopFilteredTable(std::string_view tableName);

}  // namespace orvik
