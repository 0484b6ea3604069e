/*
 * Turns calls from shops into answers over one ReferenceStore, with one method per remote
 * procedure. A handler gets the received call with its metadata and the request already decoded,
 * fills the reply it is handed and reports the outcome as a gRPC status. Where a client streams
 * its messages, the handler gets them collected in a vector and so sees the upload as a whole.
 * SyncToClient goes the other way and writes rows to a stream.
 */
#pragma once
// The central server's own answers, over its store: what a method gives when no script covers
// it. Methods not built yet answer UNIMPLEMENTED rather than a success that stores nothing.
#include <grpcpp/support/status.h>
#include <grpcpp/support/sync_stream.h>

#include <string>
#include <vector>

#include "auto_id/auto_id.pb.h"
#include "received_call.h"
#include "reference_store.h"
#include "syn_base_table/syn_base_table.pb.h"
#include "update_log/update_log.pb.h"

namespace orvik::central {

namespace synpb = syn::base::table;

class ReferenceServer {
 public:
  // Keeps a reference to `store`, so the store has to outlive this object; the short name is moved
  // in and owned here.
  ReferenceServer(ReferenceStore& store, std::string shortName)
      : store_(store), shortName_(std::move(shortName)) {}

  grpc::Status Hello(const ReceivedCall& call, const updatelog::LogRequest& request, updatelog::LogReply* reply);
  grpc::Status UpdateLogSync(const ReceivedCall& call, const std::vector<updatelog::UpdateLogMsg>& rows,
                             updatelog::LogReply* reply);
  grpc::Status AutoIdSync(const ReceivedCall& call, const std::vector<autoidproto::AutoIdMsg>& counters,
                          autoidproto::AutoIdMsgList* reply);

  grpc::Status GetNeedSyncTables(const ReceivedCall& call, const synpb::CurVersionMsg& request,
                                 synpb::NeedUpdateTablesMsg* reply);
  // Takes a writer instead of a reply message, so rows can leave one by one without first being
  // gathered into a list.
  grpc::Status SyncToClient(const ReceivedCall& call, const synpb::UpdateTableMsg& request,
                            grpc::ServerWriterInterface<synpb::BaseSqlMsg>* rows);
  grpc::Status SyncToServer(const ReceivedCall& call, const std::vector<synpb::BaseSqlMsg>& rows,
                            synpb::ReplyResponse* reply);
  grpc::Status SyncAllToServer(const ReceivedCall& call, const std::vector<synpb::BaseSqlMsg>& rows,
                               synpb::ReplyResponse* reply);
  grpc::Status SyncCheckOutToServer(const ReceivedCall& call, const std::vector<synpb::CheckOutMsg>& bills,
                                    synpb::ReplyResponse* reply);
  grpc::Status SyncReceiveToServer(const ReceivedCall& call, const std::vector<synpb::ReceiveMsg>& receptions,
                                   synpb::ReceiveResponse* reply);
  grpc::Status InitWorkerPara(const ReceivedCall& call, const synpb::ShopMsg& request, synpb::ReplyResponse* reply);
  grpc::Status UpdateSystemTableToServer(const ReceivedCall& call, const synpb::SystemMsg& request,
                                         synpb::ReplyResponse* reply);
  grpc::Status GetExecSQLByError(const ReceivedCall& call, const synpb::SQLErrorMsg& request,
                                 synpb::ExecSQLResponse* reply);

 private:
  // Has the same parameters as SyncToServer and SyncAllToServer, whose uploads are both lists of
  // BaseSqlMsg.
  grpc::Status StoreUpload(const ReceivedCall& call, const std::vector<synpb::BaseSqlMsg>& rows,
                           synpb::ReplyResponse* reply);

  ReferenceStore& store_;
  std::string shortName_;
};

}  // namespace orvik::central
