/*
 * Binds the methods of the table service to the call shapes of ServiceClient, so that callers
 * handle Result values and stream objects instead of contexts and statuses. Unary methods block
 * until the outcome is known. Stream methods return an object through which the caller moves the
 * messages and asks for the outcome.
 */
#pragma once
// Client of SynBaseTableService over one RpcChannel.
#include "rpc/service_client.h"
#include "syn_base_table/syn_base_table.grpc.pb.h"

namespace orvik {

namespace synpb = syn::base::table;

class SynBaseTableClient : public ServiceClient<synpb::SynBaseTableService> {
 public:
  using ServiceClient::ServiceClient;

  // No timeout is passed, here or in the other unary methods below, so a slow server holds the
  // calling thread; CloseRPC ends such a wait with an error if the client uses that channel.
  Result<synpb::NeedUpdateTablesMsg> GetNeedSyncTables(const synpb::CurVersionMsg& request) {
    return Unary(&Stub::GetNeedSyncTables, request);
  }
  ServerStreamCall<synpb::BaseSqlMsg> SyncToClient(const synpb::UpdateTableMsg& request) {
    return ServerStream(&Stub::SyncToClient, request);
  }
  ClientStreamCall<synpb::BaseSqlMsg, synpb::ReplyResponse> SyncToServer() {
    return ClientStream(&Stub::SyncToServer);
  }
  // Takes and returns the same types as SyncToServer, so the compiler will not notice if the two
  // are swapped.
  ClientStreamCall<synpb::BaseSqlMsg, synpb::ReplyResponse> SyncAllToServer() {
    return ClientStream(&Stub::SyncAllToServer);
  }
  ClientStreamCall<synpb::CheckOutMsg, synpb::ReplyResponse> SyncCheckOutToServer() {
    return ClientStream(&Stub::SyncCheckOutToServer);
  }
  // Answers with ReceiveResponse, unlike the other client streams here, which share ReplyResponse.
  ClientStreamCall<synpb::ReceiveMsg, synpb::ReceiveResponse> SyncReceiveToServer() {
    return ClientStream(&Stub::SyncReceiveToServer);
  }
  Result<synpb::ReplyResponse> InitWorkerPara(const synpb::ShopMsg& request) {
    return Unary(&Stub::InitWorkerPara, request);
  }
  Result<synpb::ReplyResponse> UpdateSystemTableToServer(const synpb::SystemMsg& request) {
    return Unary(&Stub::UpdateSystemTableToServer, request);
  }
  Result<synpb::ExecSQLResponse> GetExecSQLByError(const synpb::SQLErrorMsg& request) {
    return Unary(&Stub::GetExecSQLByError, request);
  }
};

}  // namespace orvik
