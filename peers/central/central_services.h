/*
 * Declares the gRPC service classes that stand between the generated stubs and the CallDispatcher.
 * Each class overrides the generated virtual methods and holds nothing but a reference to the
 * dispatcher, through which its calls are received and answered. gRPC may run handlers of one
 * service object on several threads at once, so data of a single call belongs in locals, not in
 * members.
 */
#pragma once
// The three services of the central server; every method goes through the CallDispatcher.
#include "auto_id/auto_id.grpc.pb.h"
#include "call_dispatcher.h"
#include "syn_base_table/syn_base_table.grpc.pb.h"
#include "update_log/update_log.grpc.pb.h"

namespace orvik::central {

class SynBaseTableService final : public synpb::SynBaseTableService::Service {
 public:
  // Explicit, so a dispatcher is never silently converted into a service. The object passed in is
  // borrowed, not copied.
  explicit SynBaseTableService(CallDispatcher& dispatcher) : dispatcher_(dispatcher) {}

  grpc::Status GetNeedSyncTables(grpc::ServerContext* context, const synpb::CurVersionMsg* request,
                                 synpb::NeedUpdateTablesMsg* response) override;
  // Server streaming: the writer takes the place of a response message, and the returned status
  // closes the stream.
  grpc::Status SyncToClient(grpc::ServerContext* context, const synpb::UpdateTableMsg* request,
                            grpc::ServerWriter<synpb::BaseSqlMsg>* writer) override;
  // Client streaming: the reader yields the rows, and the single response goes out once the
  // handler returns.
  grpc::Status SyncToServer(grpc::ServerContext* context, grpc::ServerReader<synpb::BaseSqlMsg>* reader,
                            synpb::ReplyResponse* response) override;
  grpc::Status SyncAllToServer(grpc::ServerContext* context, grpc::ServerReader<synpb::BaseSqlMsg>* reader,
                               synpb::ReplyResponse* response) override;
  grpc::Status SyncCheckOutToServer(grpc::ServerContext* context, grpc::ServerReader<synpb::CheckOutMsg>* reader,
                                    synpb::ReplyResponse* response) override;
  grpc::Status SyncReceiveToServer(grpc::ServerContext* context, grpc::ServerReader<synpb::ReceiveMsg>* reader,
                                   synpb::ReceiveResponse* response) override;
  grpc::Status InitWorkerPara(grpc::ServerContext* context, const synpb::ShopMsg* request,
                              synpb::ReplyResponse* response) override;
  grpc::Status UpdateSystemTableToServer(grpc::ServerContext* context, const synpb::SystemMsg* request,
                                         synpb::ReplyResponse* response) override;
  grpc::Status GetExecSQLByError(grpc::ServerContext* context, const synpb::SQLErrorMsg* request,
                                 synpb::ExecSQLResponse* response) override;

 private:
  // Must outlive the service. CentralServer ensures this by declaring its dispatcher before the
  // services, since members are destroyed in reverse order; moving it below them would leave this
  // reference dangling during teardown.
  CallDispatcher& dispatcher_;
};

class AutoIdService final : public autoidproto::AutoIdService::Service {
 public:
  explicit AutoIdService(CallDispatcher& dispatcher) : dispatcher_(dispatcher) {}

  // Both directions carry AutoIdMsg: the shop streams its counters up and gets a list of them
  // back.
  grpc::Status Sync(grpc::ServerContext* context, grpc::ServerReader<autoidproto::AutoIdMsg>* reader,
                    autoidproto::AutoIdMsgList* response) override;

 private:
  CallDispatcher& dispatcher_;
};

class UpdateLogService final : public updatelog::UpdateLogService::Service {
 public:
  explicit UpdateLogService(CallDispatcher& dispatcher) : dispatcher_(dispatcher) {}

  grpc::Status Hello(grpc::ServerContext* context, const updatelog::LogRequest* request,
                     updatelog::LogReply* response) override;
  // Shares the LogReply type with Hello, though Hello's reference answer is the server's short
  // name and this one's is "ok".
  grpc::Status Sync(grpc::ServerContext* context, grpc::ServerReader<updatelog::UpdateLogMsg>* reader,
                    updatelog::LogReply* response) override;

 private:
  CallDispatcher& dispatcher_;
};

}  // namespace orvik::central
