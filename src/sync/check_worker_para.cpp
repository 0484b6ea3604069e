/*
 * Compares two local parameter counts and calls the server once, only when the shop's count is the
 * lower. Each failed step logs and ends the check.
 */
#include "store/accessor_on.h"
#include "sync/check_worker_para.h"

#include "log/logger.h"
#include "store/worker_queue_parameter.h"

namespace orvik {

void CheckWorkerPara(DbSession& db, const std::string& shopID, SynBaseTableClient& client) {
  const SQLWorkerQueueParameter parameters = AccessorOn<SQLWorkerQueueParameter>(db);
  auto own = parameters.GetCountByShop(shopID);
  if (!own) {
    Logger.Error("检测是否需要初始化店内参数取当前店总数出错：" + own.error().message);
    return;
  }
  auto templates = parameters.GetCountByShop("NULL");
  if (!templates) {
    Logger.Error("检测是否需要初始化店内参数取店为空总数出错：" + templates.error().message);
    return;
  }
  // Only the numbers are compared, not which parameters exist: 12 own against 12 templates stops
  // here, 11 asks the server.
  if (*own >= *templates) return;

  synpb::ShopMsg shop;
  shop.set_shopid(shopID);
  auto reply = client.InitWorkerPara(shop);
  if (!reply) {
    Logger.Error("初始化店内参数出错" + reply.error().message);
    return;
  }
  if (reply->message() == "ok") Logger.Info("----------初始化店内参数成功");
}

}  // namespace orvik
