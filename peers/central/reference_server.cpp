#include "reference_server.h"

namespace orvik::central {

namespace {

grpc::Status NotServedYet(const ReceivedCall& call) {
  return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, call.method + " is not served by the reference server yet");
}

std::string MetadataValue(const ReceivedCall& call, const std::string& key) {
  auto found = call.metadata.find(key);
  return found == call.metadata.end() ? std::string() : found->second;
}

}  // namespace

grpc::Status ReferenceServer::Hello(const ReceivedCall& call, const updatelog::LogRequest&,
                                    updatelog::LogReply* reply) {
  if (auto noted = store_.NoteGreeting(MetadataValue(call, "tenantid"), MetadataValue(call, "shopid")); !noted) {
    return grpc::Status(grpc::StatusCode::INTERNAL, noted.error().message);
  }
  reply->set_message(shortName_);
  return grpc::Status::OK;
}

grpc::Status ReferenceServer::UpdateLogSync(const ReceivedCall& call, const std::vector<updatelog::UpdateLogMsg>&,
                                            updatelog::LogReply*) {
  return NotServedYet(call);
}

grpc::Status ReferenceServer::AutoIdSync(const ReceivedCall& call, const std::vector<autoidproto::AutoIdMsg>&,
                                         autoidproto::AutoIdMsgList*) {
  return NotServedYet(call);
}

grpc::Status ReferenceServer::GetNeedSyncTables(const ReceivedCall& call, const synpb::CurVersionMsg&,
                                                synpb::NeedUpdateTablesMsg*) {
  return NotServedYet(call);
}

grpc::Status ReferenceServer::SyncToClient(const ReceivedCall& call, const synpb::UpdateTableMsg&,
                                           grpc::ServerWriterInterface<synpb::BaseSqlMsg>*) {
  return NotServedYet(call);
}

grpc::Status ReferenceServer::SyncToServer(const ReceivedCall& call, const std::vector<synpb::BaseSqlMsg>&,
                                           synpb::ReplyResponse*) {
  return NotServedYet(call);
}

grpc::Status ReferenceServer::SyncAllToServer(const ReceivedCall& call, const std::vector<synpb::BaseSqlMsg>&,
                                              synpb::ReplyResponse*) {
  return NotServedYet(call);
}

grpc::Status ReferenceServer::SyncCheckOutToServer(const ReceivedCall& call,
                                                   const std::vector<synpb::CheckOutMsg>&, synpb::ReplyResponse*) {
  return NotServedYet(call);
}

grpc::Status ReferenceServer::SyncReceiveToServer(const ReceivedCall& call, const std::vector<synpb::ReceiveMsg>&,
                                                  synpb::ReceiveResponse*) {
  return NotServedYet(call);
}

grpc::Status ReferenceServer::InitWorkerPara(const ReceivedCall& call, const synpb::ShopMsg&,
                                             synpb::ReplyResponse*) {
  return NotServedYet(call);
}

grpc::Status ReferenceServer::UpdateSystemTableToServer(const ReceivedCall& call, const synpb::SystemMsg&,
                                                        synpb::ReplyResponse*) {
  return NotServedYet(call);
}

grpc::Status ReferenceServer::GetExecSQLByError(const ReceivedCall& call, const synpb::SQLErrorMsg&,
                                                synpb::ExecSQLResponse*) {
  return NotServedYet(call);
}

}  // namespace orvik::central
