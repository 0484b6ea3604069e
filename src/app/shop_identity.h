#pragma once
// The shop identity: who this shop is for the tenant id of its database, and the agent update
// offered to it. Served by the maker's REST service.
#include <cstdint>
#include <string>

#include "core/result.h"
#include "net/rest_call.h"

namespace orvik {

struct ShopIdentity {
  std::string TenantCode;
  std::string ShopID;
  std::string UpdateVer;   // may be empty: no update offered
  std::string UpdateURL;
  std::string UpdateDate;  // date-time text with offset; empty when absent
  std::string CheckSum;
};

// GET "/api/v1/shop-identity?tenantID=<id>". A reply with a code other than 0, or without a
// shop id, is an error carrying the service's message.
Result<ShopIdentity> GetShopIdentity(int64_t tenantID);

// The identity a reply of that call carries; `tenantID` is named in the error for a missing one.
Result<ShopIdentity> ShopIdentityOf(const RestReply& reply, int64_t tenantID);

}  // namespace orvik
