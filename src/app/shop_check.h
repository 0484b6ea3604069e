#pragma once
// The shop identity and the checks at start-up: tenant number from the database, identity
// from the maker's service, the served-files folder, the catalogue's key columns.
#include "app/shop_identity.h"

namespace orvik {

// Sets CurTenantCode, CurShopID and ServerVer. Ends the process (fatal) when the tenant
// number cannot be read or no identity is obtained; returns the identity for the update
// decision.
ShopIdentity checkConfig();

// The tenant number as the database holds it: a value that is not a decimal integer counts as 0.
int64_t TenantIDFromText(const std::string& value);

}  // namespace orvik
