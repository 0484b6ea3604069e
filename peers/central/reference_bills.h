#pragma once
// The reference server's answers for what shops send of their business: settled bills with
// everything under them, open receptions, the operation log, the number counters, the shop
// parameter request and system table values. All land in the shop's own upload database.
#include <grpcpp/support/status.h>

#include <vector>

#include "auto_id/auto_id.pb.h"
#include "received_call.h"
#include "shop_uploads.h"
#include "syn_base_table/syn_base_table.pb.h"
#include "update_log/update_log.pb.h"

namespace orvik::central {

// Applies every bill's statements (bill, child rows, receptions and their rows), then the
// delete forms; "ok" only once all of it is stored.
grpc::Status StoreBills(ShopUploads& uploads, const ReceivedCall& call,
                        const std::vector<syn::base::table::CheckOutMsg>& bills,
                        syn::base::table::ReplyResponse* reply);

// The same for open receptions, and their deletions. No reception is named for deletion.
grpc::Status StoreOpenReceptions(ShopUploads& uploads, const ReceivedCall& call,
                                 const std::vector<syn::base::table::ReceiveMsg>& receptions,
                                 syn::base::table::ReceiveResponse* reply);

// Keeps every row in the shop's "central_update_log".
grpc::Status StoreLogRows(ShopUploads& uploads, const ReceivedCall& call,
                          const std::vector<updatelog::UpdateLogMsg>& rows, updatelog::LogReply* reply);

// The server's counters win where higher; answers every counter it holds for the shop, so a
// counter the shop lacks reaches it.
grpc::Status ExchangeCounters(ShopUploads& uploads, const ReceivedCall& call,
                              const std::vector<autoidproto::AutoIdMsg>& counters, autoidproto::AutoIdMsgList* reply);

// Notes the request in "central_shop_init"; "ok".
grpc::Status InitShopParameters(ShopUploads& uploads, const ReceivedCall& call, const syn::base::table::ShopMsg& shop,
                                syn::base::table::ReplyResponse* reply);

// Keeps the value in "central_system"; "ok".
grpc::Status StoreSystemValue(ShopUploads& uploads, const ReceivedCall& call, const syn::base::table::SystemMsg& value,
                              syn::base::table::ReplyResponse* reply);

}  // namespace orvik::central
