/*
 * Carries each RPC of the three services from gRPC to the CallDispatcher in the same fixed order.
 * A client stream is first read whole into a vector, Receive then takes the method's path constant
 * with the request messages in JSON form, and Answer or AnswerRows gets the resulting call
 * together with a lambda that asks the reference server. The handlers hold no logic of their own
 * and keep nothing between calls. The lambdas capture locals and gRPC's pointers by reference, so
 * they are valid only until the handler returns.
 */
#include "central_services.h"

#include "central_methods.h"
#include "message_json.h"

namespace orvik::central {

// The plain pattern for a call with one request and one reply. The request is wrapped in braces so
// that it reaches Receive as a list of one, the same form the streaming calls use.
grpc::Status SynBaseTableService::GetNeedSyncTables(grpc::ServerContext* context,
                                                    const synpb::CurVersionMsg* request,
                                                    synpb::NeedUpdateTablesMsg* response) {
  auto call = dispatcher_.Receive(*context, method::GetNeedSyncTables, {MessageJson(*request)});
  // The reference answer is passed as a lambda rather than computed up front, so its side effects
  // on the store happen only if Answer runs it. The lambda gets the same call that Receive
  // returned, which is where the reference methods find the tenant and shop metadata.
  return dispatcher_.Answer(context, call, response,
                            [&] { return dispatcher_.Reference().GetNeedSyncTables(call, *request, response); });
}

// The one call that streams rows back. It has no response message to fill, so it goes through
// AnswerRows with the writer, and the reference server writes rows to that writer itself.
grpc::Status SynBaseTableService::SyncToClient(grpc::ServerContext* context, const synpb::UpdateTableMsg* request,
                                               grpc::ServerWriter<synpb::BaseSqlMsg>* writer) {
  auto call = dispatcher_.Receive(*context, method::SyncToClient, {MessageJson(*request)});
  return dispatcher_.AnswerRows(context, call, writer,
                                [&] { return dispatcher_.Reference().SyncToClient(call, *request, writer); });
}

grpc::Status SynBaseTableService::SyncToServer(grpc::ServerContext* context,
                                               grpc::ServerReader<synpb::BaseSqlMsg>* reader,
                                               synpb::ReplyResponse* response) {
  // The stream must be drained before Receive, because the call is recorded with its messages and
  // those are not known until the shop has finished sending. A stream without rows still makes a
  // call, with an empty message list.
  const auto rows = dispatcher_.ReadStream(method::SyncToServer, reader);
  auto call = dispatcher_.Receive(*context, method::SyncToServer, MessagesJson(rows));
  return dispatcher_.Answer(context, call, response,
                            [&] { return dispatcher_.Reference().SyncToServer(call, rows, response); });
}

// Has the same shape as SyncToServer but passes its own method constant, which keeps the two
// distinguishable in records and scripts even though the reference server stores both in the same
// way.
grpc::Status SynBaseTableService::SyncAllToServer(grpc::ServerContext* context,
                                                  grpc::ServerReader<synpb::BaseSqlMsg>* reader,
                                                  synpb::ReplyResponse* response) {
  const auto rows = dispatcher_.ReadStream(method::SyncAllToServer, reader);
  auto call = dispatcher_.Receive(*context, method::SyncAllToServer, MessagesJson(rows));
  return dispatcher_.Answer(context, call, response,
                            [&] { return dispatcher_.Reference().SyncAllToServer(call, rows, response); });
}

// Each stream element is a whole bill with its child rows and receptions nested inside, so one
// recorded message stands for one bill, not for one table row.
grpc::Status SynBaseTableService::SyncCheckOutToServer(grpc::ServerContext* context,
                                                       grpc::ServerReader<synpb::CheckOutMsg>* reader,
                                                       synpb::ReplyResponse* response) {
  const auto bills = dispatcher_.ReadStream(method::SyncCheckOutToServer, reader);
  auto call = dispatcher_.Receive(*context, method::SyncCheckOutToServer, MessagesJson(bills));
  return dispatcher_.Answer(context, call, response,
                            [&] { return dispatcher_.Reference().SyncCheckOutToServer(call, bills, response); });
}

grpc::Status SynBaseTableService::SyncReceiveToServer(grpc::ServerContext* context,
                                                      grpc::ServerReader<synpb::ReceiveMsg>* reader,
                                                      synpb::ReceiveResponse* response) {
  // The typed messages are kept beside their JSON form: the JSON goes into the call, while the
  // reference server works on the typed vector.
  const auto receptions = dispatcher_.ReadStream(method::SyncReceiveToServer, reader);
  auto call = dispatcher_.Receive(*context, method::SyncReceiveToServer, MessagesJson(receptions));
  return dispatcher_.Answer(context, call, response, [&] {
    return dispatcher_.Reference().SyncReceiveToServer(call, receptions, response);
  });
}

grpc::Status SynBaseTableService::InitWorkerPara(grpc::ServerContext* context, const synpb::ShopMsg* request,
                                                 synpb::ReplyResponse* response) {
  auto call = dispatcher_.Receive(*context, method::InitWorkerPara, {MessageJson(*request)});
  return dispatcher_.Answer(context, call, response,
                            [&] { return dispatcher_.Reference().InitWorkerPara(call, *request, response); });
}

grpc::Status SynBaseTableService::UpdateSystemTableToServer(grpc::ServerContext* context,
                                                            const synpb::SystemMsg* request,
                                                            synpb::ReplyResponse* response) {
  // ReadStream is not needed for a unary call, since gRPC has already parsed the complete request
  // before the handler starts.
  auto call = dispatcher_.Receive(*context, method::UpdateSystemTableToServer, {MessageJson(*request)});
  return dispatcher_.Answer(context, call, response, [&] {
    return dispatcher_.Reference().UpdateSystemTableToServer(call, *request, response);
  });
}

grpc::Status SynBaseTableService::GetExecSQLByError(grpc::ServerContext* context, const synpb::SQLErrorMsg* request,
                                                    synpb::ExecSQLResponse* response) {
  auto call = dispatcher_.Receive(*context, method::GetExecSQLByError, {MessageJson(*request)});
  return dispatcher_.Answer(context, call, response,
                            [&] { return dispatcher_.Reference().GetExecSQLByError(call, *request, response); });
}

// AutoIdService and UpdateLogService both name a method Sync. The constants method::AutoIdSync and
// method::UpdateLogSync tell them apart, so a mix-up here would file the call under the other
// service.
grpc::Status AutoIdService::Sync(grpc::ServerContext* context, grpc::ServerReader<autoidproto::AutoIdMsg>* reader,
                                 autoidproto::AutoIdMsgList* response) {
  const auto counters = dispatcher_.ReadStream(method::AutoIdSync, reader);
  auto call = dispatcher_.Receive(*context, method::AutoIdSync, MessagesJson(counters));
  // The reply is a list that can be longer than the stream received, because the reference server
  // answers with the counters it holds for the shop after merging.
  return dispatcher_.Answer(context, call, response,
                            [&] { return dispatcher_.Reference().AutoIdSync(call, counters, response); });
}

grpc::Status UpdateLogService::Hello(grpc::ServerContext* context, const updatelog::LogRequest* request,
                                     updatelog::LogReply* response) {
  auto call = dispatcher_.Receive(*context, method::Hello, {MessageJson(*request)});
  return dispatcher_.Answer(context, call, response,
                            [&] { return dispatcher_.Reference().Hello(call, *request, response); });
}

// Log rows are collected in full before anything is stored, so the reference server can write them
// with a single insert.
grpc::Status UpdateLogService::Sync(grpc::ServerContext* context,
                                    grpc::ServerReader<updatelog::UpdateLogMsg>* reader,
                                    updatelog::LogReply* response) {
  const auto rows = dispatcher_.ReadStream(method::UpdateLogSync, reader);
  auto call = dispatcher_.Receive(*context, method::UpdateLogSync, MessagesJson(rows));
  return dispatcher_.Answer(context, call, response,
                            [&] { return dispatcher_.Reference().UpdateLogSync(call, rows, response); });
}

}  // namespace orvik::central
