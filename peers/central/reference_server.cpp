/*
 * Answers the calls in reference mode by passing them to the parts of ReferenceStore: what shops
 * upload goes to Uploads(), and what they fetch comes from Tables(). Bills, receptions, counters,
 * log rows and parameters are handed on to the functions of reference_bills.h, which fill the
 * reply themselves. Failures take two forms: methods that read tables or note a greeting return an
 * INTERNAL status, whereas row, bill and reception uploads return OK with a non-zero code in the
 * reply. The caller must pass the complete request, since client streams arrive here as finished
 * vectors.
 */
#include "reference_server.h"

#include "reference_bills.h"

namespace orvik::central {

namespace {

// Uses find because the metadata map is const, and gives an empty string for an absent key. Keys
// must be given in lower case, as gRPC transmits them.
std::string MetadataValue(const ReceivedCall& call, const std::string& key) {
  auto found = call.metadata.find(key);
  return found == call.metadata.end() ? std::string() : found->second;
}

}  // namespace

// The greeting is noted before the reply is filled, so a shop that receives the short name has
// been recorded. If noting fails, the message stays unset and the error travels in the status.
grpc::Status ReferenceServer::Hello(const ReceivedCall& call, const updatelog::LogRequest&,
                                    updatelog::LogReply* reply) {
  if (auto noted = store_.NoteGreeting(MetadataValue(call, "tenantid"), MetadataValue(call, "shopid")); !noted) {
    return grpc::Status(grpc::StatusCode::INTERNAL, noted.error().message);
  }
  reply->set_message(shortName_);
  return grpc::Status::OK;
}

// Needs the whole call and not just the rows, because StoreLogRows takes the tenant and shop from
// its metadata.
grpc::Status ReferenceServer::UpdateLogSync(const ReceivedCall& call, const std::vector<updatelog::UpdateLogMsg>& rows,
                                            updatelog::LogReply* reply) {
  return StoreLogRows(store_.Uploads(), call, rows, reply);
}

grpc::Status ReferenceServer::AutoIdSync(const ReceivedCall& call, const std::vector<autoidproto::AutoIdMsg>& counters,
                                         autoidproto::AutoIdMsgList* reply) {
  return ExchangeCounters(store_.Uploads(), call, counters, reply);
}

// The call is unused: the answer depends on the version in the request alone, not on which shop
// asks.
grpc::Status ReferenceServer::GetNeedSyncTables(const ReceivedCall&, const synpb::CurVersionMsg& request,
                                                synpb::NeedUpdateTablesMsg* reply) {
  auto tables = store_.Tables().ChangedTables(request.curverion());
  if (!tables) return grpc::Status(grpc::StatusCode::INTERNAL, tables.error().message);
  // The names are moved out of the result, which is not used again afterwards.
  for (auto& name : *tables) reply->add_tables(std::move(name));
  return grpc::Status::OK;
}

// Takes the writer as an interface, so rows can go to something other than a live gRPC stream.
// Rows are written one by one as the table store yields them, without first building a list.
grpc::Status ReferenceServer::SyncToClient(const ReceivedCall&, const synpb::UpdateTableMsg& request,
                                           grpc::ServerWriterInterface<synpb::BaseSqlMsg>* rows) {
  bool shopLeft = false;
  auto sent = store_.Tables().ForEachRowSince(request, [&](const synpb::BaseSqlMsg& message) {
    // Write returns false once the stream is broken, for example after the client has gone. The
    // callback passes that on as its own false result, and shopLeft remembers the reason for the
    // checks below.
    shopLeft = !rows->Write(message);
    return !shopLeft;
  });
  // A store error is reported ahead of a departed shop. The flag is needed because a successful
  // result alone would not show that the rows were cut short.
  if (!sent) return grpc::Status(grpc::StatusCode::INTERNAL, sent.error().message);
  if (shopLeft) return grpc::Status(grpc::StatusCode::CANCELLED, "the shop stopped reading");
  return grpc::Status::OK;
}

grpc::Status ReferenceServer::SyncToServer(const ReceivedCall& call, const std::vector<synpb::BaseSqlMsg>& rows,
                                           synpb::ReplyResponse* reply) {
  return StoreUpload(call, rows, reply);
}

// Follows the same path as SyncToServer, so a change to StoreUpload affects both.
grpc::Status ReferenceServer::SyncAllToServer(const ReceivedCall& call, const std::vector<synpb::BaseSqlMsg>& rows,
                                              synpb::ReplyResponse* reply) {
  return StoreUpload(call, rows, reply);
}

// "ok" only once every statement of the stream is applied; otherwise the shop sends it again.
grpc::Status ReferenceServer::StoreUpload(const ReceivedCall& call, const std::vector<synpb::BaseSqlMsg>& rows,
                                          synpb::ReplyResponse* reply) {
  auto applied = store_.Uploads().Apply(MetadataValue(call, "tenantid"), MetadataValue(call, "shopid"), rows);
  // A failed upload is not a failed RPC: code 1 and the error text go into the reply while the
  // status remains OK.
  reply->set_code(applied ? 0 : 1);
  reply->set_message(applied ? "ok" : applied.error().message);
  return grpc::Status::OK;
}

grpc::Status ReferenceServer::SyncCheckOutToServer(const ReceivedCall& call,
                                                   const std::vector<synpb::CheckOutMsg>& bills,
                                                   synpb::ReplyResponse* reply) {
  // StoreBills sets code and message on the reply in the same 0 or 1 form as StoreUpload.
  return StoreBills(store_.Uploads(), call, bills, reply);
}

grpc::Status ReferenceServer::SyncReceiveToServer(const ReceivedCall& call,
                                                  const std::vector<synpb::ReceiveMsg>& receptions,
                                                  synpb::ReceiveResponse* reply) {
  return StoreOpenReceptions(store_.Uploads(), call, receptions, reply);
}

grpc::Status ReferenceServer::InitWorkerPara(const ReceivedCall& call, const synpb::ShopMsg& request,
                                             synpb::ReplyResponse* reply) {
  // A failure here surfaces as an INTERNAL status rather than as a reply code.
  return InitShopParameters(store_.Uploads(), call, request, reply);
}

grpc::Status ReferenceServer::UpdateSystemTableToServer(const ReceivedCall& call, const synpb::SystemMsg& request,
                                                        synpb::ReplyResponse* reply) {
  // Creates its table on first use, so no setup call has to come before it.
  return StoreSystemValue(store_.Uploads(), call, request, reply);
}

// The reference server knows no repair: an empty list.
grpc::Status ReferenceServer::GetExecSQLByError(const ReceivedCall&, const synpb::SQLErrorMsg&,
                                                synpb::ExecSQLResponse*) {
  return grpc::Status::OK;
}

}  // namespace orvik::central
