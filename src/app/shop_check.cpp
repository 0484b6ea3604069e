/*
 * Looks up the shop for the database's tenant number and publishes it in process-wide values; only
 * a missing tenant number or identity ends the start-up, later failures do not.
 */
#include "app/shop_check.h"

#include <charconv>

#include "core/process_values.h"
#include "log/logger.h"
#include "store/database.h"
#include "store/syn_base_table.h"
#include "store/system_table.h"
#include "util/folders.h"

namespace orvik {

int64_t TenantIDFromText(const std::string& value) {
  int64_t id = 0;
  const char* end = value.data() + value.size();
  auto [ptr, ec] = std::from_chars(value.data(), end, id);
  // The whole text must be a number in range: "42" gives 42, while "42 ", "+42" and empty text
  // give 0.
  return ec == std::errc() && ptr == end ? id : 0;
}

ShopIdentity checkConfig() {
  auto tenant = System{.Db = &Db}.GetValueByID("TenantID");
  if (!tenant) Logger.Fatal("取不到数据库中租户号信息！");

  auto identity = GetShopIdentity(TenantIDFromText(*tenant));
  if (!identity) Logger.Fatal("取不到店铺身份信息！" + identity.error().message);
  CurTenantCode = identity->TenantCode;
  CurShopID = identity->ShopID;

  (void)InitFileServer("/file");  // logs its own failure; the agent runs without served files
  ServerVer = identity->UpdateVer;

  if (auto checked = SynBaseTable{.Db = &Db}.CheckSynBaseTableKeyCol(); !checked) {
    Logger.Error("更新同步表主键信息出错！" + checked.error().message);
  }
  return *identity;
}

}  // namespace orvik
